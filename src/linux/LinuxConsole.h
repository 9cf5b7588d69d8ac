// The sysop's console on a Linux terminal: the screen model is the truth, and each flush brings
// the terminal up to date with ANSI/VT output. The renderer keeps a copy of what the terminal
// shows, replays the model's scrolls with a scroll area and line feeds, then sends only the cells
// that changed and the cursor, in one write. The terminal is never asked anything.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/ScreenModel.h"

namespace marchfield {

// What leaves the sysop's terminal as it was before the door: the whole screen as scroll area,
// default colours, the cursor shown, line wrap back on, and the cursor on a fresh line below the
// door's 25 rows. Fixed text, so that a signal handler may write it too.
inline constexpr std::string_view kTerminalResetSequence =
    "\x1b[r\x1b[0m\x1b[?25h\x1b[?7h\x1b[25;1H\r\n";

class LinuxConsole : public ScreenModel {
  public:
    // Standard output; rendered only when it is a terminal, else the console output is discarded.
    LinuxConsole();
    // `fd` is written only when `render` is true; the console never owns or closes it.
    LinuxConsole(int fd, bool render);

    void Flush() override;

    bool Renders() const { return render_; }
    // Hands the terminal to another program (the shell): whole screen as scroll area, default
    // colours, line wrap on, the cursor shown where the model has it.
    void ReleaseTerminal();
    // Takes the terminal back: nothing is known of what it shows, so the next flush clears and
    // repaints it whole.
    void ReclaimTerminal();
    // The door's end: what is drawn is made visible, then the terminal is reset and left with the
    // cursor on a fresh line. Nothing is rendered afterwards.
    void RestoreTerminal();

  private:
    // A cell whose foreground is kUnknown may show anything: it is always repainted.
    static constexpr int kUnknown = -1;

    void Claim(std::string& out);
    void ReplayScrolls(std::string& out);
    void DrawChangedCells(std::string& out);
    void PlaceCursor(std::string& out);
    void MoveTo(std::string& out, int row, int column);
    void SelectColours(std::string& out, int foreground, int background);
    void Send(std::string_view bytes);

    int fd_;
    bool render_;
    bool claimed_ = false;
    std::array<std::array<Cell, kColumns>, kRows> shown_{};
    // The terminal's cursor and colours as the last output left them; 0 / kUnknown when unknown.
    int terminalRow_ = 0;
    int terminalColumn_ = 0;
    int terminalForeground_ = kUnknown;
    int terminalBackground_ = kUnknown;
    int terminalTop_ = 0;
    int terminalBottom_ = 0;
    int terminalCursorShown_ = kUnknown;  // 0 hidden, 1 shown
};

}  // namespace marchfield
