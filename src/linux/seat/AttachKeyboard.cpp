/*
 * Polling records the last key's source, which decides where the shell runs.
 */
#include "linux/seat/AttachKeyboard.h"

namespace marchfield {

std::string AttachKeyboard::Poll() {
    std::string key = local_.Poll();
    if (!key.empty()) {
        lastFromSeat_ = false;
        return key;
    }
    key = seat_.PollKey();
    // An empty poll leaves the last key's source standing.
    if (!key.empty()) lastFromSeat_ = true;
    return key;
}

void AttachShell::RunInteractive() {
    // The terminal may have detached since its key.
    if (seat_.Attached() && keys_.LastFromSeat()) {
        seat_.RunShell(model_);
    } else {
        local_.RunInteractive();
    }
}

}  // namespace marchfield
