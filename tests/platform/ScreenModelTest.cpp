/*
 * Drives a ScreenModel through writes, cursor moves, colours, scrolls and clears, then checks the
 * cells, cursor, scroll count and version it reports. Rows run from 1 to 25 and columns from 1 to
 * 80, with column 81 for a row that is full. Each test builds its own screen, so nothing carries
 * over between tests. Within a test the order of calls matters, because a write lands at the
 * cursor and in the colours that earlier calls left.
 */
#include <gtest/gtest.h>

#include "platform/ScreenModel.h"

namespace marchfield::test {
namespace {

TEST(ScreenModelTest, ScrollingStaysInsideTheScrollArea) {
    ScreenModel screen;
    screen.Locate(25, 1, false);
    screen.Write("status");
    screen.SetScrollArea(1, 23);
    screen.Locate(1, 1, true);
    screen.Write("first");
    screen.Locate(23, 1, true);
    screen.Write("last");
    // Row 23 is the bottom of the area, so this scrolls rows 1 to 23 by one: "first" is lost,
    // "last" moves to row 22, row 23 comes in blank, and row 25 lies outside and stays.
    screen.NewLine();
    EXPECT_EQ(screen.RowText(1).substr(0, 5), std::string(5, ' '));
    EXPECT_EQ(screen.RowText(22).substr(0, 4), "last");
    EXPECT_EQ(screen.RowText(23), std::string(80, ' '));
    EXPECT_EQ(screen.RowText(25).substr(0, 6), "status");
    EXPECT_EQ(screen.CursorRow(), 23);
    EXPECT_EQ(screen.ScrollCount(), 1u);
}

TEST(ScreenModelTest, AFullRowWrapsOnlyWhenTheNextGlyphComes) {
    ScreenModel screen;
    screen.Locate(25, 1, false);
    screen.Write(std::string(80, '#'));
    EXPECT_EQ(screen.CursorRow(), 25);
    // Column 81 means that the row is full and the wrap is still pending. The 80th glyph leaves
    // the cursor there, and a further glyph would be the one to move it on.
    EXPECT_EQ(screen.CursorColumn(), 81);
    EXPECT_EQ(screen.ScrollCount(), 0u);  // the bottom-right cell never scrolls the screen

    screen.Locate(3, 1, true);
    screen.Write(std::string(80, 'a'));
    // The column saved here is 81. Were Locate to cut it to 80, the "b" would overwrite the last
    // "a" instead of starting row 4.
    const int row = screen.CursorRow(), column = screen.CursorColumn();
    screen.Locate(25, 75, false);
    screen.Locate(row, column, true);  // saving and restoring keeps the row full
    screen.Write("b");
    EXPECT_EQ(screen.At(3, 80).ch, 'a');
    EXPECT_EQ(screen.At(4, 1).ch, 'b');
}

TEST(ScreenModelTest, CursorLeftControlMovesWithoutErasing) {
    ScreenModel screen;
    screen.Write("ab\x1d");
    EXPECT_EQ(screen.CursorColumn(), 2);
    EXPECT_EQ(screen.At(1, 2).ch, 'b');
    // The first of the three moves reaches column 1 and the other two must leave the cursor there,
    // neither at 0 nor at the end of a row.
    screen.Write("\x1d\x1d\x1d");
    EXPECT_EQ(screen.CursorColumn(), 1);
}

TEST(ScreenModelTest, ClearsUseTheCurrentBackground) {
    ScreenModel screen;
    screen.SetColour(15, 13);
    screen.ClearScreen();
    EXPECT_EQ(screen.At(25, 80).background, 13);
    screen.SetScrollArea(1, 23);
    screen.SetColour(11, 0);
    screen.Locate(24, 1, false);
    screen.Write("bar");
    screen.ClearScrollArea();
    EXPECT_EQ(screen.At(23, 80).background, 0);
    EXPECT_EQ(screen.At(24, 1).ch, 'b');
    // "bar" fills columns 1 to 3 of row 24, so column 5 still has the background of the full
    // clear. It would be 0 had the area's clear gone past row 23.
    EXPECT_EQ(screen.At(24, 5).background, 13);
    EXPECT_EQ(screen.CursorRow(), 1);
}

// The version tells a renderer whether any cell may differ from what it drew: every change of a
// cell and every scroll grows it; colours, cursor moves and text rewritten as it stands do not.
// A clear passes over rows it knows are blank: a row written since, a row a scroll brought
// there and a row blank in other colours must still be cleared.
TEST(ScreenModelTest, AClearAfterWritesAndScrollsBlanksEveryRow) {
    // A failed ASSERT_EQ leaves just this lambda, so a bad clear reports its first wrong cell and
    // not up to 1840 of them, and the test goes on.
    const auto expectBlank = [](const ScreenModel& screen, const Cell& blank) {
        for (int row = 1; row <= 23; ++row) {
            for (int column = 1; column <= 80; ++column) {
                ASSERT_EQ(screen.At(row, column), blank) << row << "," << column;
            }
        }
    };
    ScreenModel screen;
    screen.SetScrollArea(1, 23);
    screen.SetColour(7, 0);
    screen.ClearScrollArea();
    screen.Locate(2, 1, true);
    screen.Write("written");
    screen.Locate(23, 1, true);
    screen.Write("scrolled up");
    screen.NewLine();  // row 22 now holds what row 23 held
    screen.ClearScrollArea();
    expectBlank(screen, Cell{' ', 7, 0});

    screen.Locate(10, 1, true);
    screen.Write("again");
    screen.SetColour(14, 1);
    screen.ClearScrollArea();
    expectBlank(screen, Cell{' ', 14, 1});
    const std::uint64_t version = screen.Version();
    screen.ClearScrollArea();
    EXPECT_EQ(screen.Version(), version);
    screen.SetColour(7, 0);
    screen.ClearScrollArea();
    EXPECT_GT(screen.Version(), version);  // the same rows, blank in other colours
    expectBlank(screen, Cell{' ', 7, 0});
}

TEST(ScreenModelTest, TheVersionGrowsOnlyWhenACellChangesOrTheAreaScrolls) {
    ScreenModel screen;
    struct Step {
        const char* what;
        void (*apply)(ScreenModel&);
        bool grows;
    };
    // The steps share one screen and build on each other, so moving one can change what a later
    // one should do. The fourth, for example, grows the version because the cells hold "45" in the
    // colours from before SetColour(14, 1).
    const Step steps[] = {
        {"text", [](ScreenModel& s) { s.Write("45"); }, true},
        {"colour", [](ScreenModel& s) { s.SetColour(14, 1); }, false},
        {"cursor", [](ScreenModel& s) { s.Locate(1, 1, false); }, false},
        {"same text, same colour", [](ScreenModel& s) { s.Write("45"); }, true},
        {"same text again", [](ScreenModel& s) { s.Locate(1, 1, true), s.Write("45"); }, false},
        {"cursor left", [](ScreenModel& s) { s.Write("\x1d"); }, false},
        {"clear of a blank area",
         [](ScreenModel& s) { s.SetColour(7, 0), s.SetScrollArea(5, 6), s.ClearScrollArea(); },
         false},
        {"scroll of a blank area", [](ScreenModel& s) { s.Locate(6, 1, true), s.NewLine(); }, true},
        {"clear screen", [](ScreenModel& s) { s.ClearScreen(); }, true},
        {"blanks onto a blank row", [](ScreenModel& s) { s.Locate(3, 1, true), s.Write("   "); },
         false},
        {"blanks in other colours",
         [](ScreenModel& s) { s.SetColour(14, 1), s.Locate(3, 1, true), s.Write("  "); }, true},
        {"a glyph onto a blank row",
         [](ScreenModel& s) { s.SetColour(7, 0), s.Locate(4, 1, true), s.Write(" x"); }, true},
        {"clear screen after them", [](ScreenModel& s) { s.ClearScreen(); }, true},
        {"clear screen again", [](ScreenModel& s) { s.ClearScreen(); }, false},
    };
    for (const Step& step : steps) {
        const std::uint64_t before = screen.Version();
        step.apply(screen);
        EXPECT_EQ(screen.Version() > before, step.grows) << step.what;
    }
    // The one scroll is the NewLine on row 6, the bottom of the area 5 to 6. It counts although
    // both rows were blank, and the later clears do not reset the count.
    EXPECT_EQ(screen.ScrollCount(), 1u);
}

}  // namespace
}  // namespace marchfield::test
