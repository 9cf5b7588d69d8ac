// The shell on the attached terminal. The attached terminal is not the door's: the shell gets a
// pseudo-terminal of its own (its own session, so job control works as at any terminal), and the
// door relays between that and the attach connection until the shell ends. A sysop who goes away
// meanwhile hangs the shell up, as closing a terminal does.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "linux/Signals.h"
#include "linux/seat/AttachSeat.h"
#include "linux/seat/LinuxShell.h"

namespace marchfield {

namespace {

constexpr const char* kFallbackShell = "/bin/sh";
// A shell that ignores the hang-up is killed after this long.
constexpr auto kHangUpGrace = std::chrono::seconds(5);

// Between fork and exec (the door is one thread): the shell starts with the usual signal actions
// and nothing blocked, whatever the door set for itself.
[[noreturn]] void BecomeShell(const char* shellPath) {
    signals::ResetForChild();
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGHUP}) {
        ::signal(signal, SIG_DFL);
    }
    // The renderer speaks VT to the attached terminal; a door started without a terminal type
    // gives the shell that one.
    const char* type = getenv("TERM");
    if (type == nullptr || type[0] == '\0' || std::strcmp(type, "dumb") == 0) {
        setenv("TERM", "xterm", 1);
    }
    char* const shellArgs[] = {const_cast<char*>(shellPath), nullptr};
    execv(shellPath, shellArgs);
    char* const fallbackArgs[] = {const_cast<char*>(kFallbackShell), nullptr};
    execv(kFallbackShell, fallbackArgs);
    const char message[] = "marchfield: the shell cannot be started\r\n";
    const ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(127);
}

// A descriptor that becomes readable when the child ends; -1 where the kernel has none.
int ChildEndDescriptor(pid_t child) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
    (void)child;
    return -1;
#endif
}

}  // namespace

void AttachSeat::RunShell(const ScreenModel& model) {
    TakeChange();
    if (!server_.Attached()) return;
    server_.Send(HandOver(model, shown_));
    const std::string shellPath = LoginShellPath();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) BecomeShell(shellPath.c_str());
    if (child < 0) {
        server_.Send(std::string("marchfield: the shell cannot be started: ") +
                     std::strerror(errno) + "\r\n");
    } else {
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        RelayShell(master, child);
    }
    // The shell may have left anything on the terminal: it is drawn whole, and a key half typed
    // in the shell is no key of the door's.
    shown_.MarkUnknown();
    decoder_.Reset();
    TakeChange();
}

void AttachSeat::RelayShell(int master, pid_t child) {
    const int childEnd = ChildEndDescriptor(child);
    std::string toShell;
    bool hungUp = false;
    std::chrono::steady_clock::time_point killAt{};
    for (;;) {
        std::vector<pollfd> watched;
        Watch(watched);
        const std::size_t serverEntries = watched.size();
        std::size_t masterEntry = 0;
        if (master >= 0) {
            short events = 0;
            // The shell waits while the terminal has not taken what it wrote.
            if (!server_.HasBacklog() || !server_.Attached()) events |= POLLIN;
            if (!toShell.empty()) events |= POLLOUT;
            masterEntry = watched.size();
            watched.push_back({master, events, 0});
        }
        if (childEnd >= 0) watched.push_back({childEnd, POLLIN, 0});
        // A signal that asks the door to end ends the shell too, as at the door's own terminal.
        const std::size_t wakeEntry = watched.size();
        if (signals::WakeDescriptor() >= 0)
            watched.push_back({signals::WakeDescriptor(), POLLIN, 0});
        // Without a descriptor for the child's end, its end is looked for a few times a second.
        int timeout = childEnd >= 0 ? -1 : 200;
        if (hungUp) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                killAt - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        if (poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) {
            // Nothing more can be relayed: the shell is ended rather than left behind.
            kill(-child, SIGKILL);
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }

        server_.HandlePollEntries(watched.data(), static_cast<int>(serverEntries));
        bool resized = false;
        toShell += TakeKeyBytes(resized);
        if (resized && master >= 0) {
            // The shell's terminal takes the attached terminal's new size (and its programs
            // hear of it as from any terminal).
            winsize size{};
            size.ws_row = static_cast<unsigned short>(rows_);
            size.ws_col = static_cast<unsigned short>(columns_);
            ioctl(master, TIOCSWINSZ, &size);
        }
        if (master >= 0) {
            const short events = watched[masterEntry].revents;
            if ((events & POLLOUT) != 0 && !toShell.empty()) {
                const ssize_t written = write(master, toShell.data(), toShell.size());
                if (written > 0) toShell.erase(0, static_cast<std::size_t>(written));
            }
            if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char bytes[4096];
                const ssize_t got = read(master, bytes, sizeof bytes);
                if (got > 0) {
                    server_.Send(std::string_view(bytes, static_cast<std::size_t>(got)));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    // Every end of the shell's terminal is closed: the shell has gone.
                    close(master);
                    master = -1;
                }
            }
        }
        if (wakeEntry < watched.size() && watched[wakeEntry].revents != 0) signals::Drain();
        const bool doorEnding = signals::EndRequested() || signals::HangUpPending();
        if ((!server_.Attached() || doorEnding) && !hungUp) {
            if (master >= 0) close(master);
            master = -1;
            kill(-child, SIGHUP);
            kill(child, SIGCONT);
            hungUp = true;
            killAt = std::chrono::steady_clock::now() + kHangUpGrace;
        }
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno == ECHILD)) break;
        if (hungUp && std::chrono::steady_clock::now() >= killAt) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
    }
    if (master >= 0) {
        // What the shell said last still reaches the terminal.
        char bytes[4096];
        ssize_t got = 0;
        while ((got = read(master, bytes, sizeof bytes)) > 0) {
            server_.Send(std::string_view(bytes, static_cast<std::size_t>(got)));
        }
        close(master);
    }
    if (childEnd >= 0) close(childEnd);
}

}  // namespace marchfield
