// The real platform: the sysop's terminal (console and keyboard), the caller's line, the tick
// clock, the shell and the random source, and the one wait that blocks in poll() on them.
//
// The one wait, and how to take part in it
// ----------------------------------------
// The door never blocks anywhere but in WaitForInput, which makes exactly one poll() per wake.
// Each wait: the console is drawn, then every party names its descriptors, poll() sleeps until
// one is ready or the earliest deadline (the door's due tick, a pending escape sequence, a carrier
// check on a line with modem lines, a source's own MillisecondsToDue), and each party is told
// what poll() found on its own descriptors. Nobody makes a poll(..., 0) or a read that is known to
// fail: a party reads, accepts or writes only when its revents say so.
//
// Anything else that needs descriptors in that poll (a listening socket, an attached sysop's
// connection, a console that writes without blocking) is a WaitSource (linux/WaitSource.h):
//
//     class AttachListener : public WaitSource {
//         void Watch(std::vector<pollfd>& watched) override {
//             watched.push_back({listenFd_, POLLIN, 0});
//         }
//         void Ready(std::span<const pollfd> entries) override {
//             if (entries[0].revents & POLLIN) AcceptOne();
//         }
//     };
//     platform.AddWaitSource(listener);    // until RemoveWaitSource(listener) or the end
//
// A source may append any number of entries (none leaves it out of that wait); Ready gets back
// exactly the entries it appended, in order, once per wait. HasWork() true makes the next wait
// return at once (something is ready for the door without a descriptor).
#pragma once

#include <string>
#include <vector>

#include "linux/LineChoice.h"
#include "linux/LinuxClock.h"
#include "linux/LinuxLine.h"
#include "linux/LinuxRandom.h"
#include "linux/OutputQueue.h"
#include "linux/RawTerminal.h"
#include "linux/RegularFileAppend.h"
#include "linux/WaitSource.h"
#include "linux/seat/AttachKeyboard.h"
#include "linux/seat/AttachSeat.h"
#include "linux/seat/LinuxConsole.h"
#include "linux/seat/LinuxKeyboard.h"
#include "linux/seat/LinuxShell.h"
#include "platform/Platform.h"

namespace marchfield {

class LinuxPlatform : public Platform {
  public:
    // The console on the standard streams (when they are a terminal), on the controlling
    // terminal, or nowhere.
    explicit LinuxPlatform(ConsolePlace place = ConsolePlace::kStandardStreams);
    // Puts the sysop's terminal back as it was found.
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    Console& console() override { return console_; }
    Keyboard& keyboard() override { return sysopKeys_; }
    SerialLine& line() override { return line_; }
    TickClock& clock() override { return clock_; }
    Shell& shell() override { return shellAfterOutput_; }
    RandomSource& random() override { return random_; }
    void WaitForInput(WaitSources sources, std::uint64_t dueTick) override;
    bool AppendToLog(const std::string& path, std::string_view text) override {
        return AppendToRegularFile(path, text);
    }
    bool EndRequested() override;
    // The terminal reset and its saved modes back; the destructor does it too.
    void RestoreTerminal();
    // Serves the sysop's seat on marchfield-NODE.sock in the working folder (NODE the process id
    // when the drop file names none), beside the door's own console when it has one. A socket
    // that cannot be made is said on standard error and the door goes on without.
    void ServeConsole(const std::string& node) override;

    // Whether standard error is where the caller is, so that the door's fatal line must not go
    // there: the caller's line once it was opened; before that, standard streams the board
    // handed over (when `asked`, the kind of line the door was to open, may be them) and that
    // are not the sysop's console.
    bool StandardErrorIsCaller(LineKind asked) const;

    // Another party to the one poll(); the source must outlive its registration.
    void AddWaitSource(WaitSource& source);
    void RemoveWaitSource(WaitSource& source);

  private:
    // The sysop's terminal as chosen: -1 for none, or a descriptor the platform opened itself.
    struct SysopTerminal {
        int input = -1;
        int output = -1;
        bool opened = false;
        std::string note;  // where the console is, for the start-up note
    };
    static SysopTerminal FindSysopTerminal(ConsolePlace place);

    // What the signals noted since the last wait asks for (linux/Signals.h).
    void TakeSignals();
    // Whether the caller's line is the door's controlling terminal, looked at once per line.
    void NoteLine();
    bool ConsoleHungUp() const;
    // The sysop's terminal is gone: nothing more is drawn or read there, and the seat is served
    // on the attach socket instead.
    void GoHeadless();
    void StopForJobControl();
    void TakeTerminalBack();

    // The poll() timeout for this wait: the earliest of the door's due tick and the platform's
    // own deadlines, -1 when nothing is due.
    int TimeoutFor(std::uint64_t dueTick);

    SysopTerminal sysop_;   // first: the terminal's modes are taken on it
    RawTerminal terminal_;  // first made and last undone: every other part runs inside raw mode
    LinuxConsole console_;
    LinuxKeyboard keyboard_;
    LinuxLine caller_;  // the kind of line the settings name
    OutputQueue line_;  // the caller's line as the door sees it, whatever its kind
    LinuxClock clock_;
    LinuxRandom random_;
    LinuxShell shell_;
    std::vector<WaitSource*> sources_;
    std::vector<pollfd> watched_;  // reused from wait to wait
    std::vector<std::size_t> firstEntry_;
    // The sysop's seat for an attaching terminal; unused until ServeConsole.
    AttachSeat seat_;
    AttachKeyboard sysopKeys_{keyboard_, seat_};
    AttachShell sysopShell_{shell_, seat_, sysopKeys_, console_};
    // ServeConsole was asked for, with the drop file's node: the door that loses its console
    // serves the seat from then on.
    bool seatWanted_ = false;
    std::string seatNode_;
    bool consoleIsControlling_ = false;
    int lineFd_ = -1;
    bool lineIsControlling_ = false;
    bool headless_ = false;
    ShellAfter shellAfterOutput_{sysopShell_, [this] { line_.WriteQueued(); }};
};

}  // namespace marchfield
