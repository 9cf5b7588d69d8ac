// The real platform: the sysop's terminal (console and keyboard), the caller's line, the tick
// clock, the shell and the random source, and the one wait that blocks in poll() on them.
#pragma once

#include <string>

#include "linux/LineChoice.h"
#include "linux/LinuxClock.h"
#include "linux/LinuxConsole.h"
#include "linux/LinuxKeyboard.h"
#include "linux/LinuxLine.h"
#include "linux/LinuxRandom.h"
#include "linux/LinuxShell.h"
#include "linux/RawTerminal.h"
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
    Keyboard& keyboard() override { return keyboard_; }
    SerialLine& line() override { return line_; }
    TickClock& clock() override { return clock_; }
    Shell& shell() override { return shell_; }
    RandomSource& random() override { return random_; }
    // Makes the console visible, then sleeps in one poll() until a key or a line byte arrives,
    // the next tick is due, or a begun escape sequence times out.
    void WaitForInput(WaitSources sources = WaitSources::kKeyboardAndLine) override;
    // The terminal reset and its saved modes back; the destructor does it too.
    void RestoreTerminal();

  private:
    // The sysop's terminal as chosen: -1 for none, or a descriptor the platform opened itself.
    struct SysopTerminal {
        int input = -1;
        int output = -1;
        bool opened = false;
        std::string note;  // where the console is, for the start-up note
    };
    static SysopTerminal FindSysopTerminal(ConsolePlace place);

    SysopTerminal sysop_;   // first: the terminal's modes are taken on it
    RawTerminal terminal_;  // first made and last undone: every other part runs inside raw mode
    LinuxConsole console_;
    LinuxKeyboard keyboard_;
    LinuxLine line_;
    LinuxClock clock_;
    LinuxRandom random_;
    LinuxShell shell_;
};

}  // namespace marchfield
