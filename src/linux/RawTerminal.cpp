#include "linux/RawTerminal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <iterator>
#include <string>

#include "linux/OwnDescriptors.h"
#include "platform/Render.h"

namespace marchfield {

int OpenPrivateNonBlockingWriter(int fd) {
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int own = open(self.c_str(), kFlags);
    if (own >= 0) return KeepAsOwn(own);
    char path[PATH_MAX];
    if (ttyname_r(fd, path, sizeof path) == 0) own = open(path, kFlags);
    return KeepAsOwn(own);
}

namespace {

// The signals that end the door from their handler: a fault in the door itself (and SIGQUIT,
// which asks for a core dump). They restore the terminal and re-raise, for status 128+N and the
// core. Every other signal goes through the door's wait (linux/Signals.h).
constexpr int kCrashSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS,
                                 SIGFPE,  SIGILL,  SIGSYS,  SIGTRAP};

// What the signal handler needs, kept where it can reach it: a handler has no object. Only one
// RawTerminal is live at a time (the platform's).
struct SignalRestore {
    volatile sig_atomic_t active = 0;
    int inputFd = -1;
    bool inputRaw = false;
    termios saved{};
    // The reset goes out without ever waiting: a sysop's terminal that has stopped reading must
    // not hold a crashing door. Written on a non-blocking descriptor of the door's own, or, when
    // none could be opened, on the shared one made non-blocking for that one write.
    int outputFd = -1;
    bool outputOwned = false;
    // The caller's own terminal, when the caller is on the door's standard streams.
    volatile sig_atomic_t callerFd = -1;
    termios callerSaved{};
    struct sigaction previous[std::size(kCrashSignals)] = {};
    bool installed[std::size(kCrashSignals)] = {};
};
SignalRestore restore;

// The crash handler's own write loop: write(2) alone, safe in a signal handler.
void WriteAllFromHandler(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// What the terminal takes at once; the rest is dropped.
void WriteWithoutWaiting(const char* data, std::size_t size) {
    if (restore.outputOwned) {
        WriteAllFromHandler(restore.outputFd, data, size);
        return;
    }
    const int flags = fcntl(restore.outputFd, F_GETFL);
    if (flags < 0 || fcntl(restore.outputFd, F_SETFL, flags | O_NONBLOCK) != 0) return;
    WriteAllFromHandler(restore.outputFd, data, size);
    fcntl(restore.outputFd, F_SETFL, flags);
}

// Only async-signal-safe calls: tcsetattr, fcntl, write, sigaction, sigprocmask, raise.
void OnCrashSignal(int signal) {
    const int savedErrno = errno;
    if (restore.callerFd >= 0) tcsetattr(restore.callerFd, TCSANOW, &restore.callerSaved);
    if (restore.active) {
        restore.active = 0;
        if (restore.inputRaw) tcsetattr(restore.inputFd, TCSANOW, &restore.saved);
        if (restore.outputFd >= 0) {
            // CAN ends any control sequence a write cut short, so the reset is understood.
            WriteWithoutWaiting("\x18", 1);
            WriteWithoutWaiting(kTerminalResetSequence.data(), kTerminalResetSequence.size());
        }
    }
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
        if (kCrashSignals[i] == signal && restore.installed[i]) {
            sigaction(signal, &restore.previous[i], nullptr);
        }
    }
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    errno = savedErrno;
}

// A stack overflow faults on the stack itself: the handler runs on a stack of its own.
void InstallAlternateStack() {
    static char stack[64 * 1024];
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = sizeof stack;
    sigaltstack(&alternate, nullptr);
}

void InstallHandlers() {
    InstallAlternateStack();
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
        struct sigaction current {};
        if (sigaction(kCrashSignals[i], nullptr, &current) != 0) continue;
        // A signal the BBS chose to ignore stays ignored, and one that a tool (a sanitizer) has
        // taken keeps its handler.
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
        struct sigaction action {};
        action.sa_handler = OnCrashSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_ONSTACK;
        if (sigaction(kCrashSignals[i], &action, &restore.previous[i]) == 0) {
            restore.installed[i] = true;
        }
    }
}

void RemoveHandlers() {
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) {
        if (restore.installed[i]) sigaction(kCrashSignals[i], &restore.previous[i], nullptr);
        restore.installed[i] = false;
    }
}

}  // namespace

void RestoreCallerTerminalOnCrash(int fd, const termios& saved) {
    restore.callerFd = -1;
    restore.callerSaved = saved;
    restore.callerFd = fd;
}

RawTerminal::RawTerminal(int inputFd, int outputFd) : inputFd_(inputFd) {
    // A door started in the background must not take a terminal that someone else is using.
    const bool ownsInput =
        isatty(inputFd) == 1 && tcgetpgrp(inputFd) == getpgrp() && tcgetattr(inputFd, &saved_) == 0;
    if (ownsInput) {
        rawModes_ = saved_;
        rawModes_.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR |
                                                    IGNCR | ICRNL | IXON);
        rawModes_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        // Reads return at once with what is there; the keyboard waits in poll(), never in read().
        rawModes_.c_cc[VMIN] = 0;
        rawModes_.c_cc[VTIME] = 0;
    }
    restore.inputFd = inputFd;
    restore.saved = saved_;
    restore.inputRaw = ownsInput;
    restore.outputFd = -1;
    restore.outputOwned = false;
    if (isatty(outputFd) == 1) {
        const int own = OpenPrivateNonBlockingWriter(outputFd);
        restore.outputOwned = own >= 0;
        restore.outputFd = restore.outputOwned ? own : outputFd;
    }
    InstallHandlers();
    restore.active = 1;
    if (ownsInput) raw_ = tcsetattr(inputFd, TCSANOW, &rawModes_) == 0;
    restore.inputRaw = raw_;
}

RawTerminal::~RawTerminal() {
    Restore();
}

// TCSANOW throughout: a terminal that does not drain (a frozen window, a stalled link) must not
// hold the door, and the modes concern the input side only.
void RawTerminal::Suspend() {
    if (raw_) tcsetattr(inputFd_, TCSANOW, &saved_);
}

void RawTerminal::Resume() {
    if (raw_) tcsetattr(inputFd_, TCSANOW, &rawModes_);
}

void RawTerminal::Restore() {
    if (!restore.active) return;
    restore.active = 0;
    if (raw_) tcsetattr(inputFd_, TCSANOW, &saved_);
    RemoveHandlers();
    if (restore.outputOwned) close(restore.outputFd);
    restore.outputFd = -1;
    restore.outputOwned = false;
}

}  // namespace marchfield
