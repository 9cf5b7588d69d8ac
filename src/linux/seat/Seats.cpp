#include "linux/seat/Seats.h"

#include <unistd.h>

namespace marchfield {

Seats::Seats(int consoleOutput, RawTerminal& terminal, Wait& wait,
             std::function<void()> beforeShell)
    : local_(consoleOutput, consoleOutput >= 0 && isatty(consoleOutput) == 1,
             terminal.IsTerminal() ? terminal.InputDescriptor() : -1),
      localShell_(local_, terminal),
      seatShell_(localShell_, attached_, keys_, screen_, wait),
      shell_(seatShell_, std::move(beforeShell)) {
    screen_.Add(local_);
    screen_.Add(attached_);
}

void Seats::Restore() {
    attached_.Draw();
    local_.RestoreTerminal();
}

void Seats::LoseConsole() {
    local_.RestoreTerminal();
    local_.Silence();
}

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
