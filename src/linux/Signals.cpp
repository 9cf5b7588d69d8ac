/*
 * Turns asynchronous signals into flags that ordinary code reads later, with a byte in a pipe to
 * wake a poll() on its read end. Install replaces the actions and remembers in `saved` the ones it
 * replaced; Remove puts those back, and ResetForChild uses the same record to pick the signals it
 * sets to default. The flags and the pipe are file-wide because the handler has no object to reach
 * them through.
 */
#include "linux/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "linux/OwnDescriptors.h"

namespace marchfield::signals {

namespace {

constexpr int kEnding[] = {SIGTERM, SIGINT, SIGXCPU, SIGPWR};
constexpr int kNoted[] = {SIGHUP, SIGTSTP, SIGCONT, SIGWINCH, SIGCHLD};
constexpr int kIgnored[] = {SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXFSZ};
// An exclusive bound: Linux numbers its signals 1 to 64, and `saved` is indexed by that number, so
// slot 0 stays unused.
constexpr int kLastSignal = 65;

volatile sig_atomic_t endRequested = 0;
volatile sig_atomic_t hangUp = 0;
volatile sig_atomic_t stop = 0;
volatile sig_atomic_t resume = 0;
volatile sig_atomic_t resize = 0;
int wakePipe[2] = {-1, -1};

struct Saved {
    bool installed = false;
    struct sigaction action {};
};
Saved saved[kLastSignal];
bool installed = false;

// Only async-signal-safe calls: a flag and a write to a non-blocking pipe.
void OnSignal(int signal) {
    const int savedErrno = errno;
    switch (signal) {
        case SIGHUP:
            hangUp = 1;
            break;
        case SIGTSTP:
            stop = 1;
            break;
        case SIGCONT:
            resume = 1;
            break;
        case SIGWINCH:
            resize = 1;
            break;
        case SIGCHLD:
            break;  // only wakes the wait for the sysop's shell
        default:
            endRequested = 1;
            break;
    }
    if (wakePipe[1] >= 0) {
        const char byte = 0;
        // When the pipe is full the write fails without harm: the bytes already there wake the
        // poll(), and the flag, not the byte, says what came.
        ssize_t ignored = write(wakePipe[1], &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

// The new action for `signal`, unless the board ignored it or a tool holds it.
void Take(int signal, void (*handler)(int)) {
    if (signal <= 0 || signal >= kLastSignal) return;
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) return;
    const bool boardIgnores = current.sa_handler == SIG_IGN && (current.sa_flags & SA_SIGINFO) == 0;
    const bool toolHandles = (current.sa_flags & SA_SIGINFO) != 0 ||
                             (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (toolHandles || (boardIgnores && handler != SIG_IGN)) return;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call (the wait for the shell) returns with EINTR and looks.
    action.sa_flags = signal == SIGCHLD ? SA_NOCLDSTOP : 0;
    if (sigaction(signal, &action, &saved[signal].action) == 0) saved[signal].installed = true;
}

bool TakeFlag(volatile sig_atomic_t& flag) {
    if (!flag) return false;
    // Cleared before the caller acts, so a signal arriving meanwhile sets it again. Several
    // arrivals between two calls count as one.
    flag = 0;
    return true;
}

}  // namespace

void Install() {
    if (installed) return;
    installed = true;
    // Remove leaves the pipe open, so a second Install reuses it. It is made before the handlers
    // go in, since they write to it.
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
    }
    wakePipe[0] = KeepAsOwn(wakePipe[0]);
    wakePipe[1] = KeepAsOwn(wakePipe[1]);
    for (const int signal : kEnding) Take(signal, OnSignal);
    for (const int signal : kNoted) Take(signal, OnSignal);
    for (const int signal : kIgnored) Take(signal, SIG_IGN);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Take(signal, SIG_IGN);
    // A blocked mask survives exec, so a starter could leave these signals blocked. Unblocking
    // comes after the handlers are in, so a pending SIGTERM sets its flag instead of killing the
    // process.
    sigset_t unblock;
    sigemptyset(&unblock);
    for (const int signal : kEnding) sigaddset(&unblock, signal);
    for (const int signal : kNoted) sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

void Remove() {
    if (!installed) return;
    installed = false;
    for (int signal = 1; signal < kLastSignal; ++signal) {
        if (saved[signal].installed) sigaction(signal, &saved[signal].action, nullptr);
        saved[signal].installed = false;
    }
}

int WakeDescriptor() {
    return wakePipe[0];
}

void Drain() {
    if (wakePipe[0] < 0) return;
    char bytes[64];
    // A full buffer may mean more is waiting; a short read or EAGAIN ends the loop. With 130 bytes
    // queued the reads give 64, 64 and 2.
    while (read(wakePipe[0], bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes)) {
    }
}

bool EndRequested() {
    return endRequested != 0;
}

void RequestEnd() {
    endRequested = 1;
}

bool HangUpPending() {
    return hangUp != 0;
}

bool TakeHangUp() {
    return TakeFlag(hangUp);
}

bool TakeStop() {
    return TakeFlag(stop);
}

bool TakeContinue() {
    return TakeFlag(resume);
}

bool TakeResize() {
    return TakeFlag(resize);
}

void ResetForChild() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number = 1; number < kLastSignal; ++number) {
        // Exec resets caught signals by itself but keeps ignored ones ignored, hence the explicit
        // default.
        if (saved[number].installed) sigaction(number, &standard, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace marchfield::signals
