#include "linux/LinuxConsole.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "linux/Cp437.h"

namespace marchfield {

namespace {

// ANSI numbers its eight colours red-green-blue, the PC blue-green-red.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Number(int value) {
    return std::to_string(value);
}

}  // namespace

LinuxConsole::LinuxConsole() : LinuxConsole(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1) {}

LinuxConsole::LinuxConsole(int fd, bool render) : fd_(fd), render_(render && fd >= 0) {}

void LinuxConsole::Flush() {
    if (!render_) {
        TakeScrollCount();
        return;
    }
    std::string out;
    if (!claimed_) {
        Claim(out);
    } else {
        ReplayScrolls(out);
    }
    DrawChangedCells(out);
    PlaceCursor(out);
    Send(out);
}

// The terminal may show anything when the door takes it: it is cleared, line wrap is switched off
// (the door places every row itself, so a terminal narrower or wider than 80 columns never wraps
// or scrolls on its own) and every cell counts as unknown until it is painted.
void LinuxConsole::Claim(std::string& out) {
    out += "\x1b[?7l\x1b[0m\x1b[r\x1b[H\x1b[2J";
    for (auto& row : shown_) row.fill(Cell{' ', kUnknown, kUnknown});
    TakeScrollCount();
    terminalRow_ = 1;
    terminalColumn_ = 1;
    terminalForeground_ = kUnknown;
    terminalBackground_ = kUnknown;
    terminalTop_ = 0;
    terminalBottom_ = 0;
    terminalCursorShown_ = kUnknown;
    claimed_ = true;
}

// The terminal scrolls by as many rows as the model did, inside the same scroll area, so a new
// line costs one line feed and its own text instead of a repaint of the area. Should the area have
// changed between the scrolls, the copy still matches the terminal and the cell pass below puts
// right whatever the model holds.
void LinuxConsole::ReplayScrolls(std::string& out) {
    int count = TakeScrollCount();
    if (count <= 0) return;
    const int top = ScrollTop();
    const int bottom = ScrollBottom();
    const int height = bottom - top + 1;
    count = std::min(count, height);
    if (count < height) {
        if (terminalTop_ != top || terminalBottom_ != bottom) {
            out += "\x1b[" + Number(top) + ";" + Number(bottom) + "r";
            terminalTop_ = top;
            terminalBottom_ = bottom;
            // Setting the scroll area homes the cursor.
            terminalRow_ = 1;
            terminalColumn_ = 1;
        }
        MoveTo(out, bottom, 1);
        out.append(static_cast<std::size_t>(count), '\n');
        for (int row = top; row <= bottom - count; ++row) shown_[row - 1] = shown_[row - 1 + count];
    }
    // Rows that scrolled in are blanked in whatever colours the terminal chooses.
    for (int row = bottom - count + 1; row <= bottom; ++row) {
        shown_[row - 1].fill(Cell{' ', kUnknown, kUnknown});
    }
}

// Cells are compared whole, colours of blanks included, so that the terminal holds exactly what
// the model holds.
void LinuxConsole::DrawChangedCells(std::string& out) {
    for (int row = 1; row <= kRows; ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            const Cell& want = At(row, column);
            Cell& have = shown_[row - 1][column - 1];
            if (have == want) continue;
            MoveTo(out, row, column);
            SelectColours(out, want.foreground, want.background);
            out += Cp437Glyph(want.ch);
            have = want;
            // With line wrap off the terminal's cursor sticks in its last column, whatever its
            // width; the next cell is always placed explicitly.
            terminalColumn_ = column < kColumns ? column + 1 : 0;
        }
    }
}

void LinuxConsole::PlaceCursor(std::string& out) {
    if (CursorVisible()) {
        MoveTo(out, CursorRow(), std::min(CursorColumn(), static_cast<int>(kColumns)));
        if (terminalCursorShown_ != 1) out += "\x1b[?25h";
        terminalCursorShown_ = 1;
    } else {
        if (terminalCursorShown_ != 0) out += "\x1b[?25l";
        terminalCursorShown_ = 0;
    }
}

void LinuxConsole::MoveTo(std::string& out, int row, int column) {
    if (terminalRow_ == row && terminalColumn_ == column) return;
    out += "\x1b[" + Number(row) + ";" + Number(column) + "H";
    terminalRow_ = row;
    terminalColumn_ = column;
}

// PC colours 8 to 15 are the bright forms, which ANSI sends as 90-97 and 100-107; a foreground
// with 16 added blinks.
void LinuxConsole::SelectColours(std::string& out, int foreground, int background) {
    if (terminalForeground_ == foreground && terminalBackground_ == background) return;
    const int fore = foreground & 15;
    const int back = background & 15;
    out += "\x1b[0;";
    out += Number((fore < 8 ? 30 : 90) + kAnsiColour[fore & 7]);
    out += ";";
    out += Number((back < 8 ? 40 : 100) + kAnsiColour[back & 7]);
    if (foreground & 16) out += ";5";
    out += "m";
    terminalForeground_ = foreground;
    terminalBackground_ = background;
}

void LinuxConsole::ReleaseTerminal() {
    if (!render_) return;
    Flush();
    std::string out = "\x1b[r\x1b[0m\x1b[?7h";
    out += "\x1b[" + Number(CursorRow()) + ";" +
           Number(std::min(CursorColumn(), static_cast<int>(kColumns))) + "H\x1b[?25h";
    Send(out);
    claimed_ = false;
}

void LinuxConsole::ReclaimTerminal() {
    claimed_ = false;
}

void LinuxConsole::RestoreTerminal() {
    if (!render_) return;
    Flush();
    Send(kTerminalResetSequence);
    render_ = false;
}

// A terminal that has gone away (the sysop's window closed) cannot be drawn on: the console goes
// headless instead of failing the caller's game.
void LinuxConsole::Send(std::string_view bytes) {
    while (render_ && !bytes.empty()) {
        const ssize_t written = write(fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready{fd_, POLLOUT, 0};
            if (poll(&ready, 1, 1000) <= 0) render_ = false;
        } else {
            render_ = false;
        }
    }
}

}  // namespace marchfield
