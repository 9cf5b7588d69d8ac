/*
 * Polls two keyboards as one, the local first, and sends the shell to where the last key was
 * typed.
 */
#include "linux/seat/Seats.h"

namespace marchfield {

std::string SeatKeyboard::Poll() {
    std::string key = local_.Poll();
    if (!key.empty()) {
        lastFromSeat_ = false;
        return key;
    }
    key = seat_.PollKey();
    // An empty poll leaves the flag as the last real key set it.
    if (!key.empty()) lastFromSeat_ = true;
    return key;
}

void SeatShell::RunInteractive() {
    if (seat_.Attached() && keys_.LastFromSeat()) {
        seat_.RunShell(model_, wait_);
    } else {
        local_.RunInteractive();
    }
}

}  // namespace marchfield
