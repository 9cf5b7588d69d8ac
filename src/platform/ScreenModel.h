// The console as a 25x80 grid of cells with colours, a cursor and a scrolling area. It is the truth
// of what the sysop sees: the fake platform exposes it to tests, the Linux console renders it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace marchfield {

struct Cell {
    unsigned char ch = ' ';
    int foreground = 7;
    int background = 0;
    bool operator==(const Cell&) const = default;
};

class ScreenModel : public Console {
  public:
    ScreenModel();

    void Write(std::string_view bytes) override;
    void NewLine() override;
    void SetColour(int foreground, int background) override;
    void SetScrollArea(int top, int bottom) override;
    void ClearScrollArea() override;
    void ClearScreen() override;
    void Locate(int row, int column, bool cursorVisible) override;
    int CursorRow() const override { return row_; }
    // Column 81 means the row is full: the next glyph wraps first. Locate takes it back as such, so
    // saving and restoring the cursor around the status bar keeps a full row full.
    int CursorColumn() const override { return pendingWrap_ ? kColumns + 1 : column_; }

    const Cell& At(int row, int column) const { return cells_[row - 1][column - 1]; }
    // The characters of one row, trailing blanks included.
    std::string RowText(int row) const;
    int Foreground() const { return foreground_; }
    int Background() const { return background_; }
    int ScrollTop() const { return scrollTop_; }
    int ScrollBottom() const { return scrollBottom_; }
    bool CursorVisible() const { return cursorVisible_; }
    // Rows scrolled out of the top of the scrolling area since the model was made: a renderer
    // scrolls its terminal by as many rows as this grew since its last draw instead of redrawing.
    std::uint64_t ScrollCount() const { return scrollCount_; }
    // Grows whenever a cell changes or the scrolling area scrolls, so a renderer that drew this
    // version has nothing to draw but, perhaps, the cursor. Colours chosen and cursor moves alone
    // leave it as it is: an idle door that redraws the same time left costs no draw.
    std::uint64_t Version() const { return version_; }

  private:
    std::size_t PutRun(std::string_view bytes);
    void ScrollUp();
    void BlankRows(int top, int bottom);

    // Whether a row is known to hold only `blankCell`, so that clearing it again costs nothing.
    // Only a glyph written into the row or a scroll changes what is known of it.
    struct RowState {
        bool blank = false;
        Cell blankCell;
    };

    std::array<std::array<Cell, kColumns>, kRows> cells_;
    std::array<RowState, kRows> rowStates_{};
    // A row of blanks in the colours of the last clear, copied over each row a clear changes.
    std::array<Cell, kColumns> blankRow_{};
    int row_ = 1;
    int column_ = 1;
    bool pendingWrap_ = false;
    int foreground_ = 7;
    int background_ = 0;
    int scrollTop_ = 1;
    int scrollBottom_ = kRows;
    bool cursorVisible_ = true;
    std::uint64_t scrollCount_ = 0;
    std::uint64_t version_ = 0;
};

}  // namespace marchfield
