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
    for (unsigned char ch : bytes) {
        if (ch == kCursorLeft) {
            pendingWrap_ = false;
            column_ = std::max(1, column_ - 1);
        } else {
            PutGlyph(ch);
        }
    }
}

// A glyph written in column 80 leaves the cursor there; the next glyph wraps first, so a line of
// exactly 80 characters followed by a line end takes one row, as on the PC console.
void ScreenModel::PutGlyph(unsigned char ch) {
    if (pendingWrap_) {
        pendingWrap_ = false;
        NewLine();
    }
    Cell& cell = cells_[row_ - 1][column_ - 1];
    const Cell glyph{ch, foreground_, background_};
    if (cell != glyph) {
        cell = glyph;
        ++version_;
    }
    if (column_ == kColumns) {
        pendingWrap_ = true;
    } else {
        ++column_;
    }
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
    for (int r = scrollTop_; r < scrollBottom_; ++r) cells_[r - 1] = cells_[r];
    BlankRows(scrollBottom_, scrollBottom_);
    ++scrollCount_;
    ++version_;
}

void ScreenModel::BlankRows(int top, int bottom) {
    const Cell blank{' ', foreground_, background_};
    for (int r = top; r <= bottom; ++r) {
        for (Cell& cell : cells_[r - 1]) {
            if (cell == blank) continue;
            cell = blank;
            ++version_;
        }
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
