// The sysop's terminal in raw mode for the door's keyboard, put back as it was found on every way
// out: the normal end, an error unwinding to main, and the crash signals (and SIGQUIT), whose
// handler restores the saved modes, resets the screen and lets the signal take its course. The
// signals that ask the door to end go through its wait instead (linux/Signals.h).
#pragma once

#include <termios.h>

namespace marchfield {

// A new descriptor on the same terminal as `fd`, write-only and non-blocking; -1 when none can
// be opened. Setting O_NONBLOCK on the inherited one would change it for the shell
// or the board that shares it, which may then fail its reads with EAGAIN after the door.
int OpenPrivateNonBlockingWriter(int fd);

// The caller's terminal, when the caller is on the door's standard streams: the crash handler
// puts `saved` back on `fd` too. -1 forgets it.
void RestoreCallerTerminalOnCrash(int fd, const termios& saved);

class RawTerminal {
  public:
    // Raw mode on `inputFd` when it is a terminal of which the door holds the foreground; the
    // screen reset on a signal goes to `outputFd` when that is a terminal, never waiting for it.
    explicit RawTerminal(int inputFd = 0, int outputFd = 1);
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // The keyboard is a terminal the door reads; when false the keyboard is silent.
    bool IsTerminal() const { return raw_; }
    int InputDescriptor() const { return inputFd_; }
    // Back to the saved modes while another program (the shell) uses the terminal, and raw again.
    void Suspend();
    void Resume();
    // The saved modes for good and the signal handlers removed; safe to call more than once.
    void Restore();

  private:
    int inputFd_;
    bool raw_ = false;
    termios saved_{};
    termios rawModes_{};
};

}  // namespace marchfield
