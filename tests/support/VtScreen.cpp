/*
 * Plays a byte stream into a grid of cells the way a small, strict terminal would. Feed sorts
 * bytes into glyphs, controls and escape sequences; Print and Control change the grid and cursor,
 * and FinishSequence acts on a completed sequence. Parser state lives in members, so a sequence or
 * UTF-8 character may be split between calls. Whatever it does not support is added to a list of
 * unexpected output instead of being silently dropped, so a test can fail on it. Rows and columns
 * count from 1, the cell vectors from 0.
 */
#include "support/VtScreen.h"

#include <algorithm>
#include <cstdio>

namespace marchfield::test {

namespace {

// A bell byte described as "control" gives "control: 07".
std::string Describe(std::string_view what, std::string_view bytes) {
    std::string text(what);
    text += ":";
    for (unsigned char byte : bytes) {
        char hex[5];
        std::snprintf(hex, sizeof hex, " %02X", byte);
        text += hex;
    }
    return text;
}

// An omitted number becomes 0 and an empty text gives no numbers: "5;;7" is 5, 0, 7 and "5;" is 5,
// 0. Characters other than digits and semicolons are skipped.
std::vector<int> Parameters(std::string_view text) {
    std::vector<int> numbers;
    int value = 0;
    bool any = false;
    for (char ch : text) {
        if (ch == ';') {
            numbers.push_back(any ? value : 0);
            value = 0;
            any = false;
        } else if (ch >= '0' && ch <= '9') {
            value = value * 10 + (ch - '0');
            any = true;
        }
    }
    if (any || !numbers.empty()) numbers.push_back(any ? value : 0);
    return numbers;
}

// Zero counts as omitted, so a cursor position of 0;0 means row 1, column 1.
int ParameterOr(const std::vector<int>& parameters, std::size_t index, int fallback) {
    if (index >= parameters.size() || parameters[index] == 0) return fallback;
    return parameters[index];
}

}  // namespace

VtScreen::VtScreen(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows),
             std::vector<VtCell>(static_cast<std::size_t>(columns))),
      bottom_(rows) {}

std::string VtScreen::RowText(int row) const {
    std::string text;
    for (const VtCell& cell : cells_[row - 1]) text += cell.glyph;
    return text;
}

void VtScreen::Feed(std::string_view bytes) {
    for (unsigned char byte : bytes) {
        if (utf8Left_ > 0) {
            if ((byte & 0xC0) == 0x80) {
                utf8_.push_back(char(byte));
                if (--utf8Left_ == 0) {
                    // C1 controls written as UTF-8 act as controls on many terminals.
                    const bool c1 = utf8_.size() == 2 &&
                                    static_cast<unsigned char>(utf8_[0]) == 0xC2 &&
                                    static_cast<unsigned char>(utf8_[1]) < 0xA0;
                    // C2 9B, the one-character form of ESC [, is reported, while C2 A0 is printed
                    // as a glyph.
                    if (c1)
                        unexpected_.push_back(Describe("C1 control", utf8_));
                    else
                        Print(utf8_);
                }
                continue;
            }
            // Only the unfinished character is reported; the byte that broke it goes on to be
            // handled below as the start of something new.
            unexpected_.push_back(Describe("broken UTF-8", utf8_));
            utf8Left_ = 0;
        }
        if (byte == 0x18 || byte == 0x1A) {  // CAN and SUB end any sequence
            state_ = State::kGround;
            continue;
        }
        if (byte == 0x1B) {
            // A new escape inside an unfinished sequence means the earlier one was cut short; it
            // is reported before its bytes are overwritten.
            if (state_ != State::kGround)
                unexpected_.push_back(Describe("cut sequence", sequence_));
            state_ = State::kEscape;
            sequence_ = "\x1b";
            continue;
        }
        if (state_ == State::kEscape) {
            sequence_.push_back(char(byte));
            // Only sequences opened by ESC [ are followed; ESC 7, for example, is reported as
            // "escape: 1B 37".
            if (byte == '[') {
                state_ = State::kSequence;
            } else {
                unexpected_.push_back(Describe("escape", sequence_));
                state_ = State::kGround;
            }
            continue;
        }
        if (state_ == State::kSequence) {
            sequence_.push_back(char(byte));
            // A byte from 40 to 7E ends the sequence and names its action. Bytes from 20 to 3F are
            // collected, and anything else breaks it off.
            if (byte >= 0x40 && byte <= 0x7E) {
                state_ = State::kGround;
                FinishSequence(char(byte));
            } else if (byte < 0x20 || byte > 0x3F) {
                unexpected_.push_back(Describe("bad sequence", sequence_));
                state_ = State::kGround;
            }
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            Control(byte);
        } else if (byte < 0x80) {
            Print(std::string(1, char(byte)));
        } else if ((byte & 0xE0) == 0xC0 || (byte & 0xF0) == 0xE0 || (byte & 0xF8) == 0xF0) {
            // The lead byte tells how many bytes must follow: E2 is of the form 1110xxxx, so two
            // more are awaited.
            utf8_.assign(1, char(byte));
            utf8Left_ = (byte & 0xE0) == 0xC0 ? 1 : (byte & 0xF0) == 0xE0 ? 2 : 3;
        } else {
            unexpected_.push_back(Describe("raw byte", std::string(1, char(byte))));
        }
    }
}

void VtScreen::Print(const std::string& glyph) {
    // A glyph in the last column leaves the cursor there, and the wrap happens only when another
    // glyph comes. A full bottom row therefore does not scroll the screen by itself.
    if (pendingWrap_) {
        pendingWrap_ = false;
        column_ = 1;
        LineFeed();
    }
    VtCell& cell = cells_[row_ - 1][column_ - 1];
    // The pen supplies colours and blink; its own glyph is replaced on the next line.
    cell = pen_;
    cell.glyph = glyph;
    if (column_ < columns_) {
        ++column_;
    } else if (autoWrap_) {
        pendingWrap_ = true;
    }
}

void VtScreen::Control(unsigned char byte) {
    switch (byte) {
        case '\r':
            column_ = 1;
            pendingWrap_ = false;
            break;
        case '\n':
            pendingWrap_ = false;
            LineFeed();
            break;
        default:
            unexpected_.push_back(Describe("control", std::string(1, char(byte))));
    }
}

void VtScreen::LineFeed() {
    // Only the bottom margin scrolls. Below it the cursor still moves down, and on the last row of
    // the terminal it stays put.
    if (row_ == bottom_) {
        ScrollUp();
    } else if (row_ < rows_) {
        ++row_;
    }
}

void VtScreen::ScrollUp() {
    // Copying from the top down takes each row from its neighbour before that one is overwritten;
    // rows outside the margins are untouched.
    for (int row = top_; row < bottom_; ++row) cells_[row - 1] = cells_[row];
    Blank(bottom_, 1, columns_);
}

// Erasing paints the pen's background, as xterm, tmux and the Linux console do.
void VtScreen::Blank(int row, int fromColumn, int toColumn) {
    for (int column = fromColumn; column <= toColumn; ++column) {
        VtCell blank;
        blank.background = pen_.background;
        cells_[row - 1][column - 1] = blank;
    }
}

void VtScreen::FinishSequence(char final) {
    // Drops the leading ESC [ and the final byte: ESC [ 2 J is four bytes long and leaves "2".
    const std::string_view body = std::string_view(sequence_).substr(2, sequence_.size() - 3);
    const bool isPrivate = !body.empty() && body[0] == '?';
    const std::vector<int> parameters = Parameters(isPrivate ? body.substr(1) : body);
    if (isPrivate && (final == 'h' || final == 'l') && parameters.size() == 1) {
        const bool on = final == 'h';
        // Private mode 25 shows or hides the cursor, and 7 turns automatic wrapping on or off.
        if (parameters[0] == 25) {
            cursorVisible_ = on;
            return;
        }
        if (parameters[0] == 7) {
            autoWrap_ = on;
            // A wrap already waiting must go too, or the next glyph would still move to a new row.
            if (!on) pendingWrap_ = false;
            return;
        }
    }
    if (isPrivate) {
        unexpected_.push_back(Describe("private sequence", sequence_));
        return;
    }
    // The private modes have returned by now; any other sequence drops a waiting wrap, so the next
    // glyph goes to the cursor's own cell.
    pendingWrap_ = false;
    switch (final) {
        case 'H':
        case 'f':
            // Positions off the grid are pulled to its edge, which keeps the cell indexes in Print
            // valid: 99;99 on 25 by 80 becomes 25;80.
            row_ = std::clamp(ParameterOr(parameters, 0, 1), 1, rows_);
            column_ = std::clamp(ParameterOr(parameters, 1, 1), 1, columns_);
            return;
        case 'r': {
            const int top = ParameterOr(parameters, 0, 1);
            const int bottom = ParameterOr(parameters, 1, rows_);
            // Margins that are equal, reversed or past the last row are ignored, but the cursor
            // goes home either way.
            if (top < bottom && bottom <= rows_) {
                top_ = top;
                bottom_ = bottom;
            }
            row_ = 1;
            column_ = 1;
            return;
        }
        case 'm':
            SelectGraphicRendition(parameters);
            return;
        case 'J':
            // Only the whole-screen form is accepted; the other forms leave the switch and are
            // reported.
            if (ParameterOr(parameters, 0, 0) == 2) {
                for (int row = 1; row <= rows_; ++row) Blank(row, 1, columns_);
                return;
            }
            break;
        case 'K':
            if (parameters.empty() || parameters[0] == 0) {
                Blank(row_, column_, columns_);
                return;
            }
            break;
        default:
            break;
    }
    unexpected_.push_back(Describe("sequence", sequence_));
}

void VtScreen::SelectGraphicRendition(const std::vector<int>& parameters) {
    if (parameters.empty()) {
        pen_ = VtCell{};
        return;
    }
    // Parameters apply from left to right, so a reset must come before the colours it should not
    // undo: 0;97;44 gives foreground 15 on background 4.
    for (int value : parameters) {
        if (value == 0) {
            pen_ = VtCell{};
        } else if (value == 5) {
            pen_.blink = true;
        } else if (value == 25) {
            pen_.blink = false;
        } else if (value >= 30 && value <= 37) {
            pen_.foreground = value - 30;
        } else if (value == 39) {
            pen_.foreground = kDefaultColour;
        } else if (value >= 40 && value <= 47) {
            pen_.background = value - 40;
        } else if (value == 49) {
            pen_.background = kDefaultColour;
        } else if (value >= 90 && value <= 97) {
            // The bright colours follow the eight normal ones: 91 becomes 9.
            pen_.foreground = value - 90 + 8;
        } else if (value >= 100 && value <= 107) {
            pen_.background = value - 100 + 8;
        } else {
            // An unknown value is reported alone and the rest still apply: 1;31 reports "SGR 1"
            // and then sets foreground 1.
            unexpected_.push_back("SGR " + std::to_string(value));
        }
    }
}

}  // namespace marchfield::test
