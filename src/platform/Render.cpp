#include "platform/Render.h"

#include <algorithm>

#include "platform/Cp437.h"

namespace marchfield {

namespace {

// ANSI numbers its eight colours red-green-blue, the PC blue-green-red.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Number(int value) {
    return std::to_string(value);
}

// The model's cursor column as a terminal can show it: a full row's column 81 is its last cell.
int ShownColumn(const ScreenModel& model) {
    return std::min(model.CursorColumn(), static_cast<int>(Console::kColumns));
}

}  // namespace

ShownScreen::ShownScreen(int rows, int columns) : rows_(1), columns_(1) {
    Resize(rows, columns);
}

void ShownScreen::Resize(int rows, int columns) {
    rows_ = std::max(1, rows);
    columns_ = std::max(1, columns);
    known_ = false;
}

// One render of one model onto one terminal.
class RenderPass {
  public:
    RenderPass(const ScreenModel& want, ShownScreen& shown)
        : want_(want),
          shown_(shown),
          rows_(std::min(shown.rows_, static_cast<int>(Console::kRows))),
          columns_(std::min(shown.columns_, static_cast<int>(Console::kColumns))) {}

    std::string Run() {
        if (shown_.known_ && NothingChanged()) return {};
        if (!shown_.known_) {
            Claim();
        } else {
            ReplayScrolls();
        }
        shown_.version_ = want_.Version();
        shown_.scrollCount_ = want_.ScrollCount();
        DrawChangedCells();
        PlaceCursor();
        return std::move(out_);
    }

  private:
    bool NothingChanged() const {
        return shown_.version_ == want_.Version() && shown_.scrollCount_ == want_.ScrollCount() &&
               shown_.wantedRow_ == want_.CursorRow() &&
               shown_.wantedColumn_ == ShownColumn(want_) &&
               shown_.wantedVisible_ == want_.CursorVisible();
    }

    // The terminal may show anything: it is cleared, line wrap is switched off (the door places
    // every row itself, so a terminal narrower or wider than 80 columns never wraps or scrolls on
    // its own) and every cell counts as unknown until it is painted.
    void Claim() {
        out_ += "\x1b[?7l\x1b[0m\x1b[r\x1b[H\x1b[2J";
        for (auto& row : shown_.cells_)
            row.fill(Cell{' ', ShownScreen::kUnknown, ShownScreen::kUnknown});
        shown_.row_ = 1;
        shown_.column_ = 1;
        shown_.foreground_ = ShownScreen::kUnknown;
        shown_.background_ = ShownScreen::kUnknown;
        shown_.top_ = 0;
        shown_.bottom_ = 0;
        shown_.cursorShown_ = ShownScreen::kUnknown;
        shown_.known_ = true;
    }

    // The terminal scrolls by as many rows as the model did, inside the same scroll area cut to
    // the terminal's height, so a new line costs one line feed and its own text instead of a
    // repaint of the area. Should the area have changed between the scrolls, the copy still
    // matches the terminal and the cell pass puts right whatever the model holds.
    void ReplayScrolls() {
        const std::uint64_t scrolled = want_.ScrollCount() - shown_.scrollCount_;
        if (scrolled == 0) return;
        const int top = want_.ScrollTop();
        const int bottom = std::min(want_.ScrollBottom(), rows_);
        if (top > bottom) return;  // the whole area lies below the terminal's last row
        const int height = bottom - top + 1;
        const int count = static_cast<int>(std::min<std::uint64_t>(scrolled, height));
        if (count < height) {
            if (shown_.top_ != top || shown_.bottom_ != bottom) {
                out_ += "\x1b[" + Number(top) + ";" + Number(bottom) + "r";
                shown_.top_ = top;
                shown_.bottom_ = bottom;
                // Setting the scroll area homes the cursor.
                shown_.row_ = 1;
                shown_.column_ = 1;
            }
            // A terminal wider than the console blanks the new rows past column 80 in the
            // current background: the terminal's own keeps them as blank as the claim left them.
            if (shown_.columns_ > Console::kColumns &&
                shown_.background_ != ShownScreen::kUnknown) {
                out_ += "\x1b[0m";
                shown_.foreground_ = ShownScreen::kUnknown;
                shown_.background_ = ShownScreen::kUnknown;
            }
            MoveTo(bottom, 1);
            out_.append(static_cast<std::size_t>(count), '\n');
            for (int row = top; row <= bottom - count; ++row) {
                shown_.cells_[row - 1] = shown_.cells_[row - 1 + count];
            }
        }
        // Rows that scrolled in are blanked in whatever colours the terminal chooses.
        for (int row = bottom - count + 1; row <= bottom; ++row) {
            shown_.cells_[row - 1].fill(Cell{' ', ShownScreen::kUnknown, ShownScreen::kUnknown});
        }
    }

    // Cells are compared whole, colours of blanks included, so that the terminal holds exactly
    // what the model holds.
    void DrawChangedCells() {
        for (int row = 1; row <= rows_; ++row) {
            for (int column = 1; column <= columns_; ++column) {
                const Cell& want = want_.At(row, column);
                Cell& have = shown_.cells_[row - 1][column - 1];
                if (have == want) continue;
                MoveTo(row, column);
                SelectColours(want.foreground, want.background);
                out_ += Cp437Glyph(want.ch);
                have = want;
                // With line wrap off the terminal's cursor sticks in its last column, whatever
                // its width; the next cell after the console's last column is placed explicitly.
                shown_.column_ = column < columns_ ? column + 1 : 0;
            }
        }
    }

    // A cursor outside a small terminal is hidden rather than shown on a cell it is not on.
    void PlaceCursor() {
        shown_.wantedRow_ = want_.CursorRow();
        shown_.wantedColumn_ = ShownColumn(want_);
        shown_.wantedVisible_ = want_.CursorVisible();
        const bool visible =
            want_.CursorVisible() && shown_.wantedRow_ <= rows_ && shown_.wantedColumn_ <= columns_;
        if (visible) {
            MoveTo(shown_.wantedRow_, shown_.wantedColumn_);
            if (shown_.cursorShown_ != 1) out_ += "\x1b[?25h";
            shown_.cursorShown_ = 1;
        } else {
            if (shown_.cursorShown_ != 0) out_ += "\x1b[?25l";
            shown_.cursorShown_ = 0;
        }
    }

    void MoveTo(int row, int column) {
        if (shown_.row_ == row && shown_.column_ == column) return;
        out_ += "\x1b[" + Number(row) + ";" + Number(column) + "H";
        shown_.row_ = row;
        shown_.column_ = column;
    }

    // PC colours 8 to 15 are the bright forms, which ANSI sends as 90-97 and 100-107; a
    // foreground with 16 added blinks.
    void SelectColours(int foreground, int background) {
        if (shown_.foreground_ == foreground && shown_.background_ == background) return;
        const int fore = foreground & 15;
        const int back = background & 15;
        out_ += "\x1b[0;";
        out_ += Number((fore < 8 ? 30 : 90) + kAnsiColour[fore & 7]);
        out_ += ";";
        out_ += Number((back < 8 ? 40 : 100) + kAnsiColour[back & 7]);
        if (foreground & 16) out_ += ";5";
        out_ += "m";
        shown_.foreground_ = foreground;
        shown_.background_ = background;
    }

    const ScreenModel& want_;
    ShownScreen& shown_;
    const int rows_;     // the console's rows the terminal shows
    const int columns_;  // the console's columns the terminal shows
    std::string out_;
};

std::string Render(const ScreenModel& want, ShownScreen& shown) {
    return RenderPass(want, shown).Run();
}

std::string HandOver(const ScreenModel& want, ShownScreen& shown) {
    std::string out = Render(want, shown);
    out += "\x1b[r\x1b[0m\x1b[?7h";
    out += "\x1b[" + Number(want.CursorRow()) + ";" + Number(ShownColumn(want)) + "H\x1b[?25h";
    shown.MarkUnknown();
    return out;
}

}  // namespace marchfield
