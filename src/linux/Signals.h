// The signals that reach a running door, taken through the one wait: a handler only notes the
// signal and writes a byte to a pipe the wait watches, and the door acts on it at its next step.
//
// - SIGTERM, SIGINT, SIGXCPU, SIGPWR: the door is asked to end. It ends the way it does when the
//   caller's carrier is lost: the console's notice, nothing more to the caller, the line handed
//   back, the terminal restored, status 0.
// - SIGHUP: the controlling terminal went away; the platform decides whose it was (the caller's
//   line: a hang-up; the sysop's console: the door goes on without a console).
// - SIGTSTP / SIGCONT: the sysop's terminal is handed back while stopped and taken back after.
// - SIGWINCH: the console is repainted whole.
// - SIGCHLD: wakes the wait for the sysop's shell.
// - SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXFSZ and the real-time signals are
//   ignored: the door uses none of them, and each would otherwise kill it with the terminal raw.
// A signal the board started the door with ignored stays ignored, and one whose handler a tool
// (a sanitizer) installed keeps it. The crash signals are RawTerminal's.
#pragma once

namespace marchfield::signals {

// Installs the handlers and makes the wake-up pipe; safe to call more than once.
void Install();
// Puts back the actions found at Install.
void Remove();

// The descriptor the wait watches for POLLIN (-1 before Install), and the read that empties it
// once poll() says so.
int WakeDescriptor();
void Drain();

// The door was asked to end (by a signal, or by the platform for a hang-up).
bool EndRequested();
void RequestEnd();

// A SIGHUP has come that the platform has not taken yet.
bool HangUpPending();
// Each true once per arrival of its signal since the last call.
bool TakeHangUp();
bool TakeStop();
bool TakeContinue();
bool TakeResize();

// Handed to a child before exec: every signal the door ignores back to its default action, and
// nothing blocked, so the sysop's shell starts as a shell started anywhere else would.
void ResetForChild();

}  // namespace marchfield::signals
