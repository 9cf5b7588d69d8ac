#include "linux/seat/ShellLauncher.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "linux/LinuxClock.h"
#include "linux/Signals.h"

extern char** environ;

namespace marchfield {

namespace {

void WriteError(const char* what, const char* path, int number) {
    std::string text =
        std::string("marchfield: ") + what + " " + path + ": " + std::strerror(number) + "\r\n";
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

// Between fork and exec only async-signal-safe calls are made, whatever the door set for itself:
// everything the shell is started with (its path, its environment) is made before the fork. The
// shell takes the terminal's foreground when `foregroundOf` names one, starts with the usual
// signal actions and nothing blocked, and falls back to /bin/sh.
[[noreturn]] void BecomeShell(const char* shellPath, char* const* environment, int foregroundOf) {
    if (foregroundOf >= 0) {
        setpgid(0, 0);
        tcsetpgrp(foregroundOf, getpid());
    }
    signals::ResetForChild();
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGHUP}) {
        ::signal(signal, SIG_DFL);
    }
    char* const shellArgs[] = {const_cast<char*>(shellPath), nullptr};
    execve(shellPath, shellArgs, environment);
    char* const fallbackArgs[] = {const_cast<char*>(kFallbackShell), nullptr};
    if (std::strcmp(shellPath, kFallbackShell) != 0)
        execve(kFallbackShell, fallbackArgs, environment);
    const char message[] = "marchfield: the shell cannot be started\r\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(127);
}

// The door's environment, with a terminal type the renderer's VT output suits when the door was
// started without one.
std::vector<std::string> PseudoTerminalEnvironment() {
    std::vector<std::string> environment;
    bool typed = false;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        if (variable.rfind("TERM=", 0) == 0) {
            if (variable == "TERM=" || variable == "TERM=dumb") continue;
            typed = true;
        }
        environment.push_back(std::move(variable));
    }
    if (!typed) environment.emplace_back("TERM=xterm");
    return environment;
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
    if (child == 0) BecomeShell(shellPath.c_str(), environ, jobControl ? terminalFd : -1);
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
                    // The door must end (or its terminal went away): no shell is left behind on the
                    // sysop's terminal.
                    status = ShellHangUp(child, jobControl).WaitOutGrace();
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

pid_t StartShellOnPseudoTerminal(const std::string& shellPath, const winsize& size, int& master) {
    std::vector<std::string> environment = PseudoTerminalEnvironment();
    std::vector<char*> entries;
    for (std::string& variable : environment) entries.push_back(variable.data());
    entries.push_back(nullptr);
    winsize shellSize = size;
    master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &shellSize);
    if (child == 0) BecomeShell(shellPath.c_str(), entries.data(), -1);
    if (child > 0) {
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    return child;
}

void ShellHangUp::Start() {
    if (started_) return;
    started_ = true;
    kill(Target(), SIGHUP);
    kill(Target(), SIGCONT);
    killAt_ = MonotonicMilliseconds() + kHangUpGraceMilliseconds;
}

int ShellHangUp::MillisecondsLeft() const {
    if (!started_) return -1;
    return static_cast<int>(std::max<std::int64_t>(0, killAt_ - MonotonicMilliseconds()));
}

int ShellHangUp::Kill() {
    kill(Target(), SIGKILL);
    int status = -1;
    while (waitpid(child_, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

int ShellHangUp::WaitOutGrace() {
    Start();
    int status = -1;
    for (;;) {
        const pid_t done = waitpid(child_, &status, WNOHANG);
        if (done == child_) return status;
        if (done < 0 && errno != EINTR) return -1;
        const int left = MillisecondsLeft();
        if (left <= 0) break;
        // SIGCHLD wakes this poll through the signal pipe.
        pollfd wake{signals::WakeDescriptor(), POLLIN, 0};
        if (poll(&wake, wake.fd >= 0 ? 1 : 0, std::min(left, 50)) > 0) signals::Drain();
    }
    return Kill();
}

}  // namespace marchfield
