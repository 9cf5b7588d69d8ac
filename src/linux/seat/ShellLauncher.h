// The sysop's shell escape, started one way wherever it runs: the login shell of the user the
// door runs as, either in the foreground of the door's own terminal (with the terminal in its
// normal modes while it runs) or on a pseudo-terminal of its own that the attached seat relays.
// A shell that must end before the sysop leaves it is hung up the one way for both.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace marchfield {

// Run when the login shell cannot be.
inline constexpr const char* kFallbackShell = "/bin/sh";
// A shell asked to hang up (the door must end, or the sysop's terminal went away) is killed if it
// is still there after this long: a shell that has not gone by then ignores the hang-up, and a
// board ending the door waits for it.
inline constexpr int kHangUpGraceMilliseconds = 2000;

// The shell named for the user in the password database; /bin/sh when it names none.
std::string LoginShellPath();

// Runs `shellPath` as an interactive shell on the terminal `terminalFd`, in a process group of its
// own made the terminal's foreground (when the door holds the foreground), and waits until it
// ends. Falls back to /bin/sh when `shellPath` cannot be run. Returns its wait status, or -1 when
// no process could be started.
int RunShellInForeground(const std::string& shellPath, int terminalFd);

// Starts `shellPath` on a new pseudo-terminal of `size`, in a session of its own, with TERM set
// for the door's renderer when the door has no terminal type. The child's pid, with the master
// side (close-on-exec, non-blocking) in `master`; -1 with errno set when it cannot be started.
pid_t StartShellOnPseudoTerminal(const std::string& shellPath, const winsize& size, int& master);

// A shell hung up as a closed terminal hangs up its programs: SIGHUP, and SIGCONT so that a
// stopped one hears it, then SIGKILL for one still there once the grace is over.
class ShellHangUp {
  public:
    // `group`: the shell leads a process group of its own, and the whole group is hung up.
    ShellHangUp(pid_t child, bool group) : child_(child), group_(group) {}

    // The hang-up sent and the grace begun.
    void Start();
    bool Started() const { return started_; }
    // Milliseconds left of the grace, 0 once it is over; -1 before Start.
    int MillisecondsLeft() const;
    // What is left of the shell killed and waited for: its wait status (-1 when it was waited
    // for already).
    int Kill();
    // Start, then wait for the shell until the grace is over (waking for SIGCHLD through the
    // signals' pipe), then Kill: its wait status.
    int WaitOutGrace();

  private:
    pid_t Target() const { return group_ ? -child_ : child_; }

    pid_t child_;
    bool group_;
    bool started_ = false;
    std::int64_t killAt_ = 0;  // monotonic milliseconds
};

}  // namespace marchfield
