// The sysop's shell escape, started one way wherever it runs: the login shell of the user the
// door runs as, either in the foreground of the door's own terminal (with the terminal in its
// normal modes while it runs) or on a pseudo-terminal of its own that the attached seat relays.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/Platform.h"
#include "platform/ScreenModel.h"

namespace marchfield {

class LocalSeat;
class RawTerminal;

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

// The shell on the door's own terminal.
class LinuxShell : public Shell {
  public:
    LinuxShell(LocalSeat& seat, RawTerminal& terminal);
    // Returns at once when there is no terminal for the sysop to type on.
    void RunInteractive() override;

  private:
    LocalSeat& seat_;
    RawTerminal& terminal_;
};

// A shell run after `before` (what the caller is owed goes out before the door stops serving the
// line for as long as the sysop stays in the shell).
class ShellAfter : public Shell {
  public:
    ShellAfter(Shell& shell, std::function<void()> before)
        : shell_(shell), before_(std::move(before)) {}
    void RunInteractive() override {
        before_();
        shell_.RunInteractive();
    }

  private:
    Shell& shell_;
    std::function<void()> before_;
};

}  // namespace marchfield
