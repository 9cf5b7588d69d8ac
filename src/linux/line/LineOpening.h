// How the caller's line comes to be: the kind the line settings name (a tty, the standard
// streams, a handed-over socket raw or decoded, a connection to the board's server, or a caller
// the door accepts itself) is opened, and where the board left the choice open the line is found
// first. Once the line has taken its own first bytes, one start-up note naming the drop file, the
// line and the telnet mode goes to standard error, unless standard error is the caller's line or
// the board may show it to the caller; a failure's message is kept for the door's fatal line
// instead.
#pragma once

#include <memory>
#include <string>

#include "linux/line/CallerChannel.h"
#include "linux/line/LinuxStreamLine.h"
#include "platform/Platform.h"

namespace marchfield {

class LineOpening {
  public:
    // The sysop's keyboard, on which Ctrl-C or ESC ends the wait for a caller of --listen; and
    // the console's place, for the start-up note.
    void SetSysop(int keyboardFd, std::string consoleNote);

    // The line the settings name, open, or null with the failure's error number in `error`. Its
    // own first bytes (a telnet server's offer) wait in TakeReplies: the line is the caller's
    // once Started says they went out.
    std::unique_ptr<CallerChannel> Open(const LineSettings& settings, int& error);
    // Whether the line just opened took its first write (`sent`): the start-up note goes out,
    // and 0 is returned; or the line failed at once, and its error number is returned.
    int Started(const CallerChannel& line, bool sent);

    // What the line is, as the start-up note gives it ("socket 5, raw telnet").
    const std::string& Description() const { return description_; }
    // What went wrong with the last Open, for the sysop: the door puts it in its one line on
    // standard error, written once the sysop's terminal is put back.
    const std::string& FailureMessage() const { return failure_; }
    LineKind OpenedKind() const { return kind_; }
    // Whether a line was opened, and whether standard error was where that caller is (the
    // board's terminal or pipe), where nothing of the door's may be written.
    bool EverOpened() const { return everOpened_; }
    bool StandardErrorIsCaller() const { return stderrIsCaller_; }

  private:
    std::unique_ptr<CallerChannel> OpenKind(const LineSettings& settings, LineKind kind,
                                            int descriptor, int& error);
    std::unique_ptr<CallerChannel> OpenStream(const LinuxStreamLine::Ends& ends,
                                              std::string description);
    int Fail(int error, std::string message);
    // Standard error is not the caller's line, but the board may show what is written there to
    // the caller all the same.
    bool StandardErrorMayBeShownToCaller() const;

    int keyboardFd_ = -1;
    std::string consoleNote_;
    std::string description_;
    std::string failure_;
    LineKind kind_ = LineKind::kAutomatic;
    // The line just opened, until it started: its kind, its start-up note, and whether it is a
    // stream (which standard error may be).
    LineKind startingKind_ = LineKind::kAutomatic;
    std::string startingNote_;
    bool startingOnStream_ = false;
    bool everOpened_ = false;
    bool stderrIsCaller_ = false;
};

}  // namespace marchfield
