#include "linux/LinuxPlatform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "linux/OwnDescriptors.h"
#include "linux/Signals.h"
#include "linux/attach/AttachSocket.h"

namespace marchfield {

LinuxPlatform::ConsoleTerminal LinuxPlatform::FindConsoleTerminal(ConsolePlace place) {
    ConsoleTerminal found;
    switch (place) {
        case ConsolePlace::kStandardStreams:
            found.input = 0;
            found.output = 1;
            found.note = isatty(1) == 1 ? "this terminal" : "none (standard output is no terminal)";
            break;
        case ConsolePlace::kControllingTerminal: {
            const int tty = KeepAsOwn(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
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
    : sysop_(FindConsoleTerminal(place)), terminal_(sysop_.input, sysop_.output) {
    line_.opening().SetSysop(seats_.local().PollDescriptor(), sysop_.note);
    line_.currentTick = [this] { return clock_.Ticks(); };
    line_.millisecondsToNextTick = [this] { return clock_.MillisecondsToNextTick(); };
    line_.endRequested = [] { return signals::EndRequested(); };
    signals::Install();
    // Whose terminal a SIGHUP is about is settled now, while the terminal is still there.
    consoleIsControlling_ = sysop_.input >= 0 && tcgetsid(sysop_.input) >= 0;
}

LinuxPlatform::~LinuxPlatform() {
    RestoreTerminal();
    line_.Close();
    if (sysop_.opened) close(sysop_.input);
}

void LinuxPlatform::RestoreTerminal() {
    // An attached sysop sees the console as the door left it: the door does not wait for it.
    seats_.Restore();
    terminal_.Restore();
    signals::Remove();
}

bool LinuxPlatform::StandardErrorIsCaller(LineKind asked) const {
    if (line_.opening().EverOpened()) return line_.opening().StandardErrorIsCaller();
    if (asked != LineKind::kStdio && asked != LineKind::kAutomatic) return false;
    if (sysop_.output >= 0 && SameFile(STDERR_FILENO, sysop_.output)) return false;
    return StandardInputCanBeCaller() &&
           (SameFile(STDERR_FILENO, STDIN_FILENO) || SameFile(STDERR_FILENO, STDOUT_FILENO));
}

bool LinuxPlatform::EndRequested() {
    // A wait that watches the sysop alone (the statistics screen) ends on the caller's hang-up
    // too: nobody is left to play for.
    return signals::EndRequested() || (line_.IsOpen() && line_.HungUp());
}

void LinuxPlatform::NoteLine() {
    const int fd = line_.PollDescriptor();
    if (fd == lineFd_) return;
    lineFd_ = fd;
    if (fd >= 0) lineIsControlling_ = tcgetsid(fd) >= 0;
}

bool LinuxPlatform::ConsoleHungUp() const {
    if (sysop_.output < 0) return false;
    pollfd console{sysop_.output, POLLOUT, 0};
    return poll(&console, 1, 0) > 0 && (console.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void LinuxPlatform::GoHeadless() {
    if (headless_) return;
    headless_ = true;
    seats_.LoseConsole();
    // A sysop whose window closed takes the seat back from another terminal, as at a door that
    // started without a console.
    if (seatWanted_) ServeConsole(seatNode_);
}

// SIGTSTP: the terminal goes back to its own modes with the whole screen to scroll in, the door
// stops as any program would, and once continued takes the terminal back and repaints it.
void LinuxPlatform::StopForJobControl() {
    if (!headless_) {
        seats_.local().ReleaseTerminal();
        terminal_.Suspend();
    }
    struct sigaction standard {};
    struct sigaction previous {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGTSTP, &standard, &previous);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &previous, nullptr);
    TakeTerminalBack();
}

void LinuxPlatform::TakeTerminalBack() {
    if (headless_) return;
    // Continued in the background, the door leaves the modes to whoever has the foreground.
    if (terminal_.IsTerminal() && tcgetpgrp(terminal_.InputDescriptor()) == getpgrp()) {
        terminal_.Resume();
    }
    seats_.local().ReclaimTerminal();
}

void LinuxPlatform::TakeSignals() {
    if (signals::TakeHangUp()) {
        NoteLine();
        if (lineIsControlling_) {
            // The board ran the door on the caller's terminal: the caller hung up.
            signals::RequestEnd();
        } else if (consoleIsControlling_ || ConsoleHungUp()) {
            // The sysop's terminal went away: the caller plays on without a console.
            GoHeadless();
        } else {
            signals::RequestEnd();
        }
    }
    if (signals::TakeStop()) StopForJobControl();
    if (signals::TakeContinue()) TakeTerminalBack();
    if (signals::TakeResize() && !headless_) seats_.local().ReclaimTerminal();
}

void LinuxPlatform::ServeConsole(const std::string& node) {
    seatWanted_ = true;
    seatNode_ = node;
    // Served beside a console of the door's own as well: the sysop at another terminal can
    // always take the seat.
    if (seats_.attached().Listening()) return;
    std::string name = node;
    if (!IsAttachNodeName(name)) name = std::to_string(getpid());
    seats_.attached().Listen(AttachSocketPath("", name));
}

void LinuxPlatform::AddWaitSource(WaitSource& source) {
    if (std::find(parties_.begin(), parties_.end(), &source) == parties_.end()) {
        parties_.push_back(&source);
    }
}

void LinuxPlatform::RemoveWaitSource(WaitSource& source) {
    parties_.erase(std::remove(parties_.begin(), parties_.end(), &source), parties_.end());
}

void LinuxPlatform::WaitForInput(WaitSources sources, std::uint64_t dueTick) {
    NoteLine();
    TakeSignals();
    // The caller's bytes first, so that drawing the sysop's screen never holds up an echo.
    const std::size_t unsent = line_.Unsent();
    line_.WriteQueued();
    seats_.Draw();
    // The line taking kept bytes is itself a reason to end the wait: the door may be waiting for
    // exactly that room.
    if (line_.Unsent() < unsent) return;
    line_.Wants(sources == WaitSources::kKeyboardAndLine);
    served_ = parties_;
    if (Wait::AnyWork(served_) || signals::EndRequested() || clock_.Ticks() >= dueTick) return;
    wait_.Once(served_, clock_.MillisecondsToTick(dueTick));
    TakeSignals();
}

}  // namespace marchfield
