// The console's renderer: it brings one terminal up to date with the screen model in ANSI/VT
// output. It is pure (no system calls, no globals): what a terminal shows is the caller's
// ShownScreen, so the door's own terminal and an attached one are two ShownScreens drawn from the
// same model, each written by whoever owns that terminal.
//
//     ShownScreen shown(rows, columns);       // a newly taken terminal: unknown, so cleared first
//     write(fd, Render(model, shown));        // after every change; "" when nothing changed
//     shown.Resize(rows, columns);            // the window changed size: repainted whole
//     shown.MarkUnknown();                    // someone else wrote on it (the shell): repainted
//
// The output assumes every byte of the previous one reached the terminal, in order. A writer
// that cannot deliver a render's output whole must either keep the rest and send it before the
// next render, or mark the screen unknown (and end a cut sequence with CAN, 0x18).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ScreenModel.h"

namespace marchfield {

// What leaves a terminal as it was before the door: the whole screen as scroll area, default
// colours, the cursor shown, line wrap back on, and the cursor on a fresh line below the door's
// 25 rows. Fixed text, so that a signal handler may write it too.
inline constexpr std::string_view kTerminalResetSequence =
    "\x1b[r\x1b[0m\x1b[?25h\x1b[?7h\x1b[25;1H\r\n";

// One terminal's state as the renderer's output left it: its cells, cursor, colours, scroll area
// and size. It follows one model: the model's counters tell it what changed since its last render.
// A terminal of any size is drawn in its top-left corner: a smaller one shows the part of the 25x80
// console that fits, a larger one the console and blanks around it.
class ShownScreen {
  public:
    // A terminal of `rows` x `columns` (at least 1 x 1) of which nothing is known yet.
    explicit ShownScreen(int rows = Console::kRows, int columns = Console::kColumns);

    // Nothing is known of what the terminal shows: the next render clears it and paints it whole.
    void MarkUnknown() { known_ = false; }
    // The terminal has a new size; it is repainted whole.
    void Resize(int rows, int columns);
    bool Known() const { return known_; }
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }

  private:
    friend class RenderPass;

    // A cell whose foreground is kUnknown may show anything: it is always repainted.
    static constexpr int kUnknown = -1;

    int rows_;
    int columns_;
    bool known_ = false;
    std::array<std::array<Cell, Console::kColumns>, Console::kRows> cells_{};
    // The model's counters at the last render, and the cursor it placed then.
    std::uint64_t version_ = 0;
    std::uint64_t scrollCount_ = 0;
    int wantedRow_ = 0;
    int wantedColumn_ = 0;
    bool wantedVisible_ = false;
    // The terminal's cursor, colours and scroll area as the last output left them; 0 / kUnknown
    // when unknown.
    int row_ = 0;
    int column_ = 0;
    int foreground_ = kUnknown;
    int background_ = kUnknown;
    int top_ = 0;
    int bottom_ = 0;
    int cursorShown_ = kUnknown;  // 0 hidden, 1 shown
};

// The output that brings the terminal from `shown` to `want`, and `shown` updated to match: an
// unknown terminal is cleared (line wrap off, so no terminal width ever wraps or scrolls on its
// own) and painted whole; a known one gets the model's scrolls replayed with its scroll area and
// line feeds, then only the cells that differ, then the cursor. Nothing changed: "".
std::string Render(const ScreenModel& want, ShownScreen& shown);

// The output that hands the terminal to another program (the shell): what `want` holds drawn,
// then the whole screen as scroll area, default colours, line wrap on, the cursor shown where the
// model has it. `shown` becomes unknown, since the other program may write anything.
std::string HandOver(const ScreenModel& want, ShownScreen& shown);

}  // namespace marchfield
