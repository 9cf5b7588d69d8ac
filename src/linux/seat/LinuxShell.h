// The sysop's shell escape: the login shell of the user the door runs as, in the foreground of the
// sysop's terminal, with the terminal in its normal modes while it runs.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "platform/Platform.h"

namespace marchfield {

class LinuxConsole;
class LinuxKeyboard;
class RawTerminal;

// The shell named for the user in the password database; /bin/sh when it names none.
std::string LoginShellPath();

class LinuxShell : public Shell {
  public:
    LinuxShell(LinuxConsole& console, RawTerminal& terminal, LinuxKeyboard& keyboard);
    // Returns at once when there is no terminal for the sysop to type on.
    void RunInteractive() override;

  private:
    LinuxConsole& console_;
    RawTerminal& terminal_;
    LinuxKeyboard& keyboard_;
};

// Runs `shellPath` as an interactive shell on the terminal `terminalFd`, in a process group of its
// own made the terminal's foreground (when the door holds the foreground), and waits until it
// ends. Falls back to /bin/sh when `shellPath` cannot be run. Returns its wait status, or -1 when
// no process could be started.
int RunShellInForeground(const std::string& shellPath, int terminalFd);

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
