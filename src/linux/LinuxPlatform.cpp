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

namespace {

// The earlier of two poll() timeouts, where -1 is "never".
int Earlier(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

}  // namespace

LinuxPlatform::SysopTerminal LinuxPlatform::FindSysopTerminal(ConsolePlace place) {
    SysopTerminal found;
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
    : sysop_(FindSysopTerminal(place)),
      terminal_(sysop_.input, sysop_.output),
      console_(sysop_.output, sysop_.output >= 0 && isatty(sysop_.output) == 1),
      keyboard_(terminal_.IsTerminal() ? terminal_.InputDescriptor() : -1),
      line_(caller_),
      shell_(console_, terminal_, keyboard_) {
    caller_.SetSysop(keyboard_.PollDescriptor(), sysop_.note);
    line_.currentTick = [this] { return clock_.Ticks(); };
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
    // An attached sysop sees the console as the door left it, as far as the terminal takes it
    // now: the door does not wait for it.
    seat_.Draw(console_);
    console_.RestoreTerminal();
    terminal_.Restore();
    signals::Remove();
}

bool LinuxPlatform::StandardErrorIsCaller(LineKind asked) const {
    if (caller_.EverOpened()) return caller_.StandardErrorIsCaller();
    if (asked != LineKind::kStdio && asked != LineKind::kAutomatic) return false;
    if (sysop_.output >= 0 && SameFile(STDERR_FILENO, sysop_.output)) return false;
    return StandardInputCanBeCaller() &&
           (SameFile(STDERR_FILENO, STDIN_FILENO) || SameFile(STDERR_FILENO, STDOUT_FILENO));
}

bool LinuxPlatform::EndRequested() {
    // A wait that watches the sysop alone (the statistics screen) ends on the caller's hang-up
    // too: nobody is left to play for.
    return signals::EndRequested() || (line_.IsOpen() && line_.channel().HungUp());
}

void LinuxPlatform::NoteLine() {
    const int fd = caller_.PollDescriptor();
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
    console_.RestoreTerminal();
    keyboard_.Silence();
    // A sysop whose window closed takes the seat back from another terminal, as at a door that
    // started without a console.
    if (seatWanted_) ServeConsole(seatNode_);
}

// SIGTSTP: the terminal goes back to its own modes with the whole screen to scroll in, the door
// stops as any program would, and once continued takes the terminal back and repaints it.
void LinuxPlatform::StopForJobControl() {
    if (!headless_) {
        console_.ReleaseTerminal();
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
    console_.ReclaimTerminal();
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
    if (signals::TakeResize() && !headless_) console_.ReclaimTerminal();
}

void LinuxPlatform::ServeConsole(const std::string& node) {
    seatWanted_ = true;
    seatNode_ = node;
    // Served beside a console of the door's own as well: the sysop at another terminal can
    // always take the seat.
    if (seat_.Listening()) return;
    std::string name = node;
    if (!IsAttachNodeName(name)) name = std::to_string(getpid());
    seat_.Listen(AttachSocketPath("", name));
}

void LinuxPlatform::AddWaitSource(WaitSource& source) {
    if (std::find(sources_.begin(), sources_.end(), &source) == sources_.end()) {
        sources_.push_back(&source);
    }
}

void LinuxPlatform::RemoveWaitSource(WaitSource& source) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), &source), sources_.end());
}

int LinuxPlatform::TimeoutFor(std::uint64_t dueTick) {
    int timeout = clock_.MillisecondsToTick(dueTick);
    timeout = Earlier(timeout, keyboard_.MillisecondsToEscapeTimeout());
    // A lost carrier on a UART wakes no poll(): the carrier is looked at once a tick.
    if (line_.channel().CarrierNeedsPolling()) {
        timeout = Earlier(timeout, clock_.MillisecondsToNextTick());
    }
    timeout = Earlier(timeout, seat_.MillisecondsToDue());
    for (const WaitSource* source : sources_) {
        timeout = Earlier(timeout, source->MillisecondsToDue());
    }
    return timeout;
}

void LinuxPlatform::WaitForInput(WaitSources sources, std::uint64_t dueTick) {
    NoteLine();
    TakeSignals();
    // The caller's bytes first, so that drawing the console never holds up an echo.
    const std::size_t unsent = line_.Unsent();
    line_.WriteQueued();
    console_.Flush();
    seat_.Draw(console_);
    // The line taking kept bytes is itself a reason to end the wait: the door may be waiting for
    // exactly that room.
    if (line_.Unsent() < unsent) return;
    const bool lineWanted = sources == WaitSources::kKeyboardAndLine;
    if (keyboard_.HasKey() || seat_.HasWork() || (lineWanted && line_.ByteWaiting())) return;
    // A write just now found the caller gone: no descriptor of the line will wake this wait, and
    // the door must look at the carrier, whatever it was waiting for.
    if (line_.IsOpen() && line_.channel().HungUp()) return;
    if (signals::EndRequested()) return;
    if (clock_.Ticks() >= dueTick) return;
    for (const WaitSource* source : sources_) {
        if (source->HasWork()) return;
    }

    watched_.clear();
    const int keyboardEntry = keyboard_.PollDescriptor() >= 0 ? 0 : -1;
    if (keyboardEntry >= 0) watched_.push_back({keyboard_.PollDescriptor(), POLLIN, 0});
    const std::size_t signalEntry = watched_.size();
    watched_.push_back({signals::WakeDescriptor(), POLLIN, 0});
    // A console the terminal has not taken all of yet is finished when the terminal has room.
    const std::size_t consoleEntry = watched_.size();
    const bool consolePending = console_.PendingOutput() && console_.WriteDescriptor() >= 0;
    if (consolePending) watched_.push_back({console_.WriteDescriptor(), POLLOUT, 0});
    line_.Watch(watched_, lineWanted);
    const std::size_t seatEntry = watched_.size();
    seat_.Watch(watched_);
    const std::size_t seatEnd = watched_.size();
    std::vector<std::size_t>& firstEntry = firstEntry_;
    firstEntry.clear();
    for (WaitSource* source : sources_) {
        firstEntry.push_back(watched_.size());
        source->Watch(watched_);
    }
    firstEntry.push_back(watched_.size());

    const int timeout = TimeoutFor(dueTick);
    const int ready = poll(watched_.data(), watched_.size(), timeout);
    if (ready < 0) {
        // A signal: whatever it asked for is for the door's loop to look at.
        for (pollfd& entry : watched_) entry.revents = 0;
    }
    if (keyboardEntry >= 0) keyboard_.ReadReady(watched_[0].revents);
    if ((watched_[signalEntry].revents & POLLIN) != 0) signals::Drain();
    if (consolePending && (watched_[consoleEntry].revents & (POLLOUT | POLLHUP | POLLERR)) != 0) {
        console_.Flush();
    }
    line_.Ready(watched_);
    seat_.Ready(std::span<const pollfd>(watched_.data() + seatEntry, seatEnd - seatEntry));
    // A source may register or remove sources from Ready: the list of this wait is used.
    const std::vector<WaitSource*> served = sources_;
    for (std::size_t i = 0; i < served.size(); ++i) {
        served[i]->Ready(std::span<const pollfd>(watched_.data() + firstEntry[i],
                                                 firstEntry[i + 1] - firstEntry[i]));
    }
    TakeSignals();
}

}  // namespace marchfield
