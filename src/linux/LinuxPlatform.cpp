#include "linux/LinuxPlatform.h"

#include <poll.h>

#include <algorithm>

namespace marchfield {

LinuxPlatform::LinuxPlatform()
    : terminal_(0, 1),
      keyboard_(terminal_.IsTerminal() ? terminal_.InputDescriptor() : -1),
      shell_(console_, terminal_, keyboard_) {}

LinuxPlatform::~LinuxPlatform() {
    RestoreTerminal();
}

void LinuxPlatform::RestoreTerminal() {
    console_.RestoreTerminal();
    terminal_.Restore();
}

void LinuxPlatform::WaitForInput(WaitSources sources) {
    console_.Flush();
    if (keyboard_.HasKey()) return;
    pollfd watched[2];
    nfds_t count = 0;
    if (keyboard_.PollDescriptor() >= 0) watched[count++] = {keyboard_.PollDescriptor(), POLLIN, 0};
    if (sources == WaitSources::kKeyboardAndLine && line_.PollDescriptor() >= 0) {
        watched[count++] = {line_.PollDescriptor(), POLLIN, 0};
    }
    int timeout = std::max(0, clock_.MillisecondsToNextTick());
    const int escape = keyboard_.MillisecondsToEscapeTimeout();
    if (escape >= 0) timeout = std::min(timeout, escape);
    // Whatever woke the wait (input, a tick, a signal) is for the door's loop to look at.
    poll(watched, count, timeout);
}

}  // namespace marchfield
