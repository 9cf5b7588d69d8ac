#include "linux/seat/LinuxShell.h"

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "linux/RawTerminal.h"
#include "linux/Signals.h"
#include "linux/seat/LinuxConsole.h"
#include "linux/seat/LinuxKeyboard.h"

namespace marchfield {

namespace {

constexpr const char* kFallbackShell = "/bin/sh";

void WriteError(const char* what, const char* path, int number) {
    std::string text =
        std::string("marchfield: ") + what + " " + path + ": " + std::strerror(number) + "\r\n";
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

// Between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeShell(const char* shellPath, int terminalFd, bool jobControl) {
    if (jobControl) {
        setpgid(0, 0);
        tcsetpgrp(terminalFd, getpid());
    }
    // The door ignored these only for the time the shell runs; the shell gets the usual actions.
    signals::ResetForChild();
    signal(SIGTTOU, SIG_DFL);
    if (!jobControl) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
    }
    char* const shellArgs[] = {const_cast<char*>(shellPath), nullptr};
    execv(shellPath, shellArgs);
    char* const fallbackArgs[] = {const_cast<char*>(kFallbackShell), nullptr};
    if (std::strcmp(shellPath, kFallbackShell) != 0) execv(kFallbackShell, fallbackArgs);
    const char message[] = "marchfield: the shell cannot be started\r\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(127);
}

// How long a shell asked to hang up may take before it is killed.
constexpr int kHangUpGraceMilliseconds = 2000;

long long MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// The door must end (or its terminal went away) while the shell runs: the shell's process group
// is hung up as a closed terminal would, killed if it is still there after a short grace, and
// waited for, so no shell is left behind on the sysop's terminal.
int EndShell(pid_t child, bool jobControl) {
    const pid_t target = jobControl ? -child : child;
    kill(target, SIGHUP);
    kill(target, SIGCONT);
    const long long deadline = MonotonicMilliseconds() + kHangUpGraceMilliseconds;
    int status = -1;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return status;
        if (done < 0 && errno != EINTR) return -1;
        const long long left = deadline - MonotonicMilliseconds();
        if (left <= 0) break;
        // SIGCHLD wakes this poll through the signal pipe.
        pollfd wake{signals::WakeDescriptor(), POLLIN, 0};
        if (poll(&wake, wake.fd >= 0 ? 1 : 0, static_cast<int>(std::min(left, 50LL))) > 0) {
            signals::Drain();
        }
    }
    kill(target, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

std::string LoginShellPath() {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_shell == nullptr || entry->pw_shell[0] == '\0') {
        return kFallbackShell;
    }
    return entry->pw_shell;
}

int RunShellInForeground(const std::string& shellPath, int terminalFd) {
    // The door holds the terminal's foreground only when it was started in it; otherwise the shell
    // stays in the door's own process group.
    const bool jobControl = isatty(terminalFd) == 1 && tcgetpgrp(terminalFd) == getpgrp();

    // Handing the foreground back from the background would stop the door with SIGTTOU. A shell
    // left in the door's own group shares its Ctrl-C and Ctrl-\, which must not end the door.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previousTtou {
    }, previousInterrupt{}, previousQuit{};
    sigaction(SIGTTOU, &ignore, &previousTtou);
    if (!jobControl) {
        sigaction(SIGINT, &ignore, &previousInterrupt);
        sigaction(SIGQUIT, &ignore, &previousQuit);
    }

    const pid_t child = fork();
    if (child == 0) BecomeShell(shellPath.c_str(), terminalFd, jobControl);
    int status = -1;
    if (child < 0) {
        WriteError("cannot start", shellPath.c_str(), errno);
    } else {
        if (jobControl) {
            // Both sides set the group and the foreground, so neither races the other.
            setpgid(child, child);
            tcsetpgrp(terminalFd, child);
        }
        for (;;) {
            const pid_t done = waitpid(child, &status, WUNTRACED);
            if (done < 0 && errno == EINTR) {
                if (signals::EndRequested() || signals::HangUpPending()) {
                    status = EndShell(child, jobControl);
                    break;
                }
                continue;
            }
            if (done < 0) {
                status = -1;
                break;
            }
            if (WIFSTOPPED(status)) {
                // A shell that suspends itself would leave the door waiting for ever: it goes on.
                if (jobControl) tcsetpgrp(terminalFd, child);
                kill(jobControl ? -child : child, SIGCONT);
                continue;
            }
            break;
        }
        if (jobControl) tcsetpgrp(terminalFd, getpgrp());
    }
    sigaction(SIGTTOU, &previousTtou, nullptr);
    if (!jobControl) {
        sigaction(SIGINT, &previousInterrupt, nullptr);
        sigaction(SIGQUIT, &previousQuit, nullptr);
    }
    return status;
}

LinuxShell::LinuxShell(LinuxConsole& console, RawTerminal& terminal, LinuxKeyboard& keyboard)
    : console_(console), terminal_(terminal), keyboard_(keyboard) {}

void LinuxShell::RunInteractive() {
    if (!terminal_.IsTerminal()) return;
    console_.ReleaseTerminal();
    terminal_.Suspend();
    RunShellInForeground(LoginShellPath(), terminal_.InputDescriptor());
    terminal_.Resume();
    console_.ReclaimTerminal();
    keyboard_.Reset();
}

}  // namespace marchfield
