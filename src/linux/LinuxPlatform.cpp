#include "linux/LinuxPlatform.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace marchfield {

LinuxPlatform::SysopTerminal LinuxPlatform::FindSysopTerminal(ConsolePlace place) {
    SysopTerminal found;
    switch (place) {
        case ConsolePlace::kStandardStreams:
            found.input = 0;
            found.output = 1;
            found.note = isatty(1) == 1 ? "this terminal" : "none (standard output is no terminal)";
            break;
        case ConsolePlace::kControllingTerminal: {
            const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (tty < 0) {
                found.note = "none (no controlling terminal)";
            } else if (SameFile(tty, 0) || SameFile(tty, 1)) {
                // The caller's own terminal, as when a board runs the door on a pseudo-terminal:
                // drawing there would be sent to the caller.
                close(tty);
                found.note = "none (the controlling terminal is the caller's)";
            } else {
                found.input = found.output = tty;
                found.opened = true;
                found.note = "the controlling terminal";
            }
            break;
        }
        case ConsolePlace::kNone:
            found.note = "none";
            break;
    }
    return found;
}

LinuxPlatform::LinuxPlatform(ConsolePlace place)
    : sysop_(FindSysopTerminal(place)),
      terminal_(sysop_.input, sysop_.output),
      console_(sysop_.output, sysop_.output >= 0 && isatty(sysop_.output) == 1),
      keyboard_(terminal_.IsTerminal() ? terminal_.InputDescriptor() : -1),
      shell_(console_, terminal_, keyboard_) {
    line_.SetSysop(keyboard_.PollDescriptor(), sysop_.note);
}

LinuxPlatform::~LinuxPlatform() {
    RestoreTerminal();
    line_.Close();
    if (sysop_.opened) close(sysop_.input);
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
