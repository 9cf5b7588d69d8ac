#include "platform/ScreenModel.h"

#include <algorithm>

namespace marchfield {

namespace {
constexpr unsigned char kCursorLeft = 29;
}

ScreenModel::ScreenModel() {
    BlankRows(1, kRows);
}

void ScreenModel::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (static_cast<unsigned char>(bytes.front()) == kCursorLeft) {
            pendingWrap_ = false;
            column_ = std::max(1, column_ - 1);
            bytes.remove_prefix(1);
            continue;
        }
        if (pendingWrap_) {
            pendingWrap_ = false;
            NewLine();
        }
        bytes.remove_prefix(PutRun(bytes));
    }
}

// Writes glyphs into the cursor's row up to its end or the next cursor-left and returns how
// many it took. A glyph written in column 80 leaves the cursor there; the next glyph wraps
// first, so a line of exactly 80 characters followed by a line end takes one row, as on the PC
// console. Every byte the caller sees passes here: the run's length is found first, so the loop
// over its cells has no exit but its end, and the pen is held in locals, which a store to a cell
// cannot make the compiler load again.
std::size_t ScreenModel::PutRun(std::string_view bytes) {
    const std::size_t room = static_cast<std::size_t>(kColumns - column_ + 1);
    std::string_view run = bytes.substr(0, std::min(room, bytes.size()));
    run = run.substr(0, std::min(run.size(), run.find(static_cast<char>(kCursorLeft))));
    Cell* cell = &cells_[row_ - 1][column_ - 1];
    RowState& state = rowStates_[row_ - 1];
    const int foreground = foreground_;
    const int background = background_;
    bool changed = false;
    if (state.blank) {
        // Most text lands on a row a clear just blanked: the run changes it unless it is only
        // blanks in the row's own colours, which leave it known to be blank.
        changed = state.blankCell != Cell{' ', foreground, background} ||
                  run.find_first_not_of(' ') != std::string_view::npos;
        state.blank = !changed;
        for (const char byte : run) {
            *cell++ = Cell{static_cast<unsigned char>(byte), foreground, background};
        }
    } else {
        for (const char byte : run) {
            const auto ch = static_cast<unsigned char>(byte);
            changed |= (cell->ch != ch) | (cell->foreground != foreground) |
                       (cell->background != background);
            *cell++ = Cell{ch, foreground, background};
        }
    }
    if (changed) ++version_;
    if (run.size() == room) {
        column_ = kColumns;
        pendingWrap_ = true;
    } else {
        column_ += static_cast<int>(run.size());
    }
    return run.size();
}

void ScreenModel::NewLine() {
    pendingWrap_ = false;
    column_ = 1;
    if (row_ == scrollBottom_) {
        ScrollUp();
    } else if (row_ < kRows) {
        ++row_;
    }
}

void ScreenModel::ScrollUp() {
    for (int r = scrollTop_; r < scrollBottom_; ++r) {
        cells_[r - 1] = cells_[r];
        rowStates_[r - 1] = rowStates_[r];
    }
    BlankRows(scrollBottom_, scrollBottom_);
    ++scrollCount_;
    ++version_;
}

// A screen is cleared at every page of the game: a row known to be blank in the same colours is
// passed over without looking at its cells, and a written one is copied over from a blank row
// (a copy of the whole row, not a store of three fields per cell).
void ScreenModel::BlankRows(int top, int bottom) {
    const Cell blank{' ', foreground_, background_};
    if (blankRow_[0] != blank) blankRow_.fill(blank);
    for (int r = top; r <= bottom; ++r) {
        RowState& state = rowStates_[r - 1];
        if (state.blank && state.blankCell == blank) continue;
        auto& row = cells_[r - 1];
        if (row != blankRow_) {
            row = blankRow_;
            ++version_;
        }
        state = RowState{true, blank};
    }
}

void ScreenModel::SetColour(int foreground, int background) {
    foreground_ = foreground;
    background_ = background;
}

void ScreenModel::SetScrollArea(int top, int bottom) {
    scrollTop_ = std::clamp(top, 1, kRows);
    scrollBottom_ = std::clamp(bottom, scrollTop_, kRows);
}

void ScreenModel::ClearScrollArea() {
    BlankRows(scrollTop_, scrollBottom_);
    Locate(scrollTop_, 1, cursorVisible_);
}

void ScreenModel::ClearScreen() {
    BlankRows(1, kRows);
    Locate(1, 1, cursorVisible_);
}

void ScreenModel::Locate(int row, int column, bool cursorVisible) {
    pendingWrap_ = column > kColumns;
    row_ = std::clamp(row, 1, kRows);
    column_ = std::clamp(column, 1, kColumns);
    cursorVisible_ = cursorVisible;
}

std::string ScreenModel::RowText(int row) const {
    std::string text;
    for (const Cell& cell : cells_[row - 1]) text.push_back(static_cast<char>(cell.ch));
    return text;
}

}  // namespace marchfield
