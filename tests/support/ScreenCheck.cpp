/*
 * Compares a played-back terminal with the screen model cell by cell, and drives a model with
 * random operations. The comparison stops at the first fault and words it as text; ShowsModel
 * turns that text into a test result, with an empty text meaning success. RandomConsole draws its
 * choices from one seeded generator, so adding, removing or reordering a draw changes every later
 * step of a given seed.
 */
#include "support/ScreenCheck.h"

#include <algorithm>
#include <string>

#include "platform/Cp437.h"

namespace marchfield::test {

namespace {

// The first difference between the terminal and the model, or "" when there is none.
std::string FirstDifference(const ScreenModel& model, const VtScreen& vt, bool withCursor) {
    // Checked before any cell, since output the terminal did not understand may well be the cause
    // of cells that differ.
    if (!vt.Unexpected().empty()) return "unexpected output: " + vt.Unexpected().front();
    for (int row = 1; row <= vt.Rows(); ++row) {
        for (int column = 1; column <= vt.Columns(); ++column) {
            const VtCell& shown = vt.At(row, column);
            const std::string where =
                "row " + std::to_string(row) + " column " + std::to_string(column) + ": ";
            // A terminal larger than the console has cells with no counterpart in the model; these
            // must be blank and unpainted, and their foreground does not matter.
            if (row > Console::kRows || column > Console::kColumns) {
                if (shown.glyph != " " || shown.background != kDefaultColour) {
                    return where + "'" + shown.glyph + "' in background " +
                           std::to_string(shown.background) + " beside the console";
                }
                continue;
            }
            const Cell& want = model.At(row, column);
            // The low four bits of the foreground are the colour and bit 16 is blink: 20 is colour
            // 4, terminal colour 1, blinking.
            const int foreground = kPcColourOnTerminal[want.foreground & 15];
            const int background = kPcColourOnTerminal[want.background & 15];
            const bool blink = (want.foreground & 16) != 0;
            if (shown.glyph != Cp437Glyph(want.ch) || shown.foreground != foreground ||
                shown.background != background || shown.blink != blink) {
                return where + "shows '" + shown.glyph + "' " + std::to_string(shown.foreground) +
                       "/" + std::to_string(shown.background) + (shown.blink ? " blinking" : "") +
                       ", the model '" + std::string(Cp437Glyph(want.ch)) + "' " +
                       std::to_string(foreground) + "/" + std::to_string(background) +
                       (blink ? " blinking" : "");
            }
        }
    }
    if (!withCursor) return "";
    // The model's cursor may stand one past the last column, where a terminal's cursor stays on
    // the last one.
    const int column = std::min(model.CursorColumn(), static_cast<int>(Console::kColumns));
    const bool onTerminal = model.CursorRow() <= vt.Rows() && column <= vt.Columns();
    const bool visible = model.CursorVisible() && onTerminal;
    if (vt.CursorVisible() != visible) {
        return std::string("the cursor is ") + (vt.CursorVisible() ? "shown" : "hidden");
    }
    // The position of a hidden cursor is not compared.
    if (visible && (vt.CursorRow() != model.CursorRow() || vt.CursorColumn() != column)) {
        return "the cursor is at " + std::to_string(vt.CursorRow()) + "," +
               std::to_string(vt.CursorColumn()) + ", the model's at " +
               std::to_string(model.CursorRow()) + "," + std::to_string(column);
    }
    return "";
}

}  // namespace

::testing::AssertionResult ShowsModel(const ScreenModel& model, const VtScreen& vt,
                                      bool withCursor) {
    const std::string difference = FirstDifference(model, vt, withCursor);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference;
}

void RandomConsole::Step(ScreenModel& model) {
    // Of nine equal chances text gets three, cursor moves two (7 and 8 fall to the default), and
    // the other operations one each.
    switch (Pick(0, 8)) {
        case 0:
        case 1:
        case 2: {
            std::string text;
            // Control codes and the upper half of the character set are included, so each byte
            // value must be drawable.
            for (int i = Pick(1, 100); i > 0; --i) text.push_back(char(Pick(0, 255)));
            model.Write(text);
            break;
        }
        case 3:
            // One time in ten the limit is 30 line ends, more than the 25 rows, so the whole area
            // can scroll away; otherwise it is 2.
            for (int i = Pick(1, Pick(0, 9) == 0 ? 30 : 2); i > 0; --i) model.NewLine();
            break;
        case 4:
            model.SetColour(Pick(0, 31), Pick(0, 15));
            break;
        case 5:
            // Half the areas are rows 1 to 23, three eighths the full screen, and one eighth two
            // arbitrary rows that may come out equal or reversed.
            if (Pick(0, 1)) {
                model.SetScrollArea(1, 23);
            } else if (Pick(0, 3)) {
                model.SetScrollArea(1, 25);
            } else {
                model.SetScrollArea(Pick(1, 25), Pick(1, 25));
            }
            break;
        case 6:
            // The two clears are drawn independently, one in six and one in 21, so a step may do
            // both or neither.
            if (Pick(0, 5) == 0) model.ClearScrollArea();
            if (Pick(0, 20) == 0) model.ClearScreen();
            break;
        default:
            // Column 81 is drawn on purpose: it is the place just past the last column.
            model.Locate(Pick(1, 25), Pick(1, 81), Pick(0, 1) == 1);
            break;
    }
}

}  // namespace marchfield::test
