// A small VT/xterm screen for tests: it plays back what the Linux console sent to the sysop's
// terminal and exposes the cells, so a test can compare them with the screen model. It knows only
// what a renderer should need and records anything else as unexpected, so a stray control or an
// unknown sequence in the output fails the test instead of passing unnoticed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marchfield::test {

// ANSI colour numbers as a terminal has them: 0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white, 8-15 the bright forms; kDefaultColour is the terminal's own.
inline constexpr int kDefaultColour = -1;

struct VtCell {
    std::string glyph = " ";  // one character, UTF-8
    int foreground = kDefaultColour;
    int background = kDefaultColour;
    bool blink = false;
};

class VtScreen {
  public:
    VtScreen(int rows = 25, int columns = 80);

    void Feed(std::string_view bytes);

    const VtCell& At(int row, int column) const { return cells_[row - 1][column - 1]; }
    // The glyphs of one row, trailing blanks included.
    std::string RowText(int row) const;
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    int CursorRow() const { return row_; }
    int CursorColumn() const { return column_; }
    bool CursorVisible() const { return cursorVisible_; }
    bool AutoWrap() const { return autoWrap_; }
    int ScrollTop() const { return top_; }
    int ScrollBottom() const { return bottom_; }
    // Controls, sequences and bytes the screen did not expect, described one per entry.
    const std::vector<std::string>& Unexpected() const { return unexpected_; }

  private:
    void Print(const std::string& glyph);
    void Control(unsigned char byte);
    void FinishSequence(char final);
    void SelectGraphicRendition(const std::vector<int>& parameters);
    void LineFeed();
    void ScrollUp();
    void Blank(int row, int fromColumn, int toColumn);

    int rows_;
    int columns_;
    std::vector<std::vector<VtCell>> cells_;
    int row_ = 1;
    int column_ = 1;
    bool pendingWrap_ = false;
    bool autoWrap_ = true;
    bool cursorVisible_ = true;
    int top_ = 1;
    int bottom_;
    VtCell pen_;

    enum class State { kGround, kEscape, kSequence } state_ = State::kGround;
    std::string sequence_;
    std::string utf8_;
    int utf8Left_ = 0;
    std::vector<std::string> unexpected_;
};

}  // namespace marchfield::test
