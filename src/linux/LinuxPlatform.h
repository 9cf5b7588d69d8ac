// The real platform: the sysop's seats (the door's own terminal and an attached one, with their
// keys and shell: linux/seat/Seats.h), the caller's line, the tick clock and the random source,
// and the one wait that blocks in poll() on them.
//
// The one wait, and how to take part in it
// ----------------------------------------
// The door never blocks anywhere but in WaitForInput, which makes exactly one poll() per wake.
// Each wait: what is queued for the caller is written, the sysop's screen is drawn on every seat,
// and the wait returns at once when the door has something to do (the line took kept bytes, a
// party has work, an end was asked for, the due tick has come). Otherwise every party names its
// descriptors, poll() sleeps until one is ready, a signal comes, or the earliest deadline (the
// door's due tick, or a party's own MillisecondsToDue: a pending escape sequence, a carrier check
// on a line with modem lines), and each party is told what poll() found on its own descriptors. A
// party reads, accepts or writes only when its revents say so.
//
// Every party is a WaitSource (linux/WaitSource.h), served in the order registered: the door's
// own terminal (its keys, and its room while a draw is pending), the attached seat (the attach
// socket), the caller's line (its output queue), then any added with AddWaitSource:
//
//     class Listener : public WaitSource {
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
//
// The one poll() outside it: on a SIGHUP, whether the sysop's terminal hung up is asked of that
// terminal with a poll() of time-out zero (ConsoleHungUp), since no wait is watching it for that.
#pragma once

#include <string>
#include <vector>

#include "linux/LinuxClock.h"
#include "linux/LinuxRandom.h"
#include "linux/RawTerminal.h"
#include "linux/RegularFileAppend.h"
#include "linux/WaitSource.h"
#include "linux/line/LineChoice.h"
#include "linux/line/OutputQueue.h"
#include "linux/seat/Seats.h"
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

    Console& console() override { return seats_.screen(); }
    Keyboard& keyboard() override { return seats_.keyboard(); }
    SerialLine& line() override { return line_; }
    TickClock& clock() override { return clock_; }
    Shell& shell() override { return seats_.shell(); }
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
    // The door's own terminal as chosen: -1 for none, or a descriptor the platform opened itself.
    struct ConsoleTerminal {
        int input = -1;
        int output = -1;
        bool opened = false;
        std::string note;  // where the console is, for the start-up note
    };
    static ConsoleTerminal FindConsoleTerminal(ConsolePlace place);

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

    ConsoleTerminal sysop_;  // first: the terminal's modes are taken on it
    RawTerminal terminal_;   // first made and last undone: every other part runs inside raw mode
    Wait wait_;
    // The sysop's seats: the door's own terminal, and one for an attaching terminal (unused
    // until ServeConsole). What the caller is owed goes out before the door stops serving the
    // line for as long as the sysop stays in a shell.
    Seats seats_{sysop_.output, terminal_, wait_, [this] { line_.WriteQueued(); }};
    OutputQueue line_;  // the caller's line as the door sees it, whatever its kind
    LinuxClock clock_;
    LinuxRandom random_;
    std::vector<WaitSource*> parties_{&seats_.local(), &seats_.attached(), &line_};
    std::vector<WaitSource*> served_;  // this wait's parties: one may register another from Ready
    // ServeConsole was asked for, with the drop file's node: the door that loses its console
    // serves the seat from then on.
    bool seatWanted_ = false;
    std::string seatNode_;
    bool consoleIsControlling_ = false;
    int lineFd_ = -1;
    bool lineIsControlling_ = false;
    bool headless_ = false;
};

}  // namespace marchfield
