#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/Cp437.h"
#include "platform/Render.h"
#include "support/VtScreen.h"

namespace marchfield {
namespace {

using test::kDefaultColour;
using test::VtScreen;

// The PC palette as a terminal numbers it (ANSI orders its colours red-green-blue).
constexpr int kPcOnTerminal[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// One terminal the model is rendered onto: its shown state and an interpreter playing the output.
struct Terminal {
    Terminal(int rows, int columns) : shown(rows, columns), vt(rows, columns) {}

    std::string Draw(const ScreenModel& model) {
        const std::string bytes = Render(model, shown);
        Check(bytes);
        vt.Feed(bytes);
        return bytes;
    }

    // No scroll area and no cursor move may reach past the terminal's own rows and columns.
    void Check(const std::string& bytes) const {
        static const std::regex kArea("\x1b\\[([0-9]+);([0-9]+)r");
        static const std::regex kMove("\x1b\\[([0-9]+);([0-9]+)H");
        for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), kArea);
             it != std::sregex_iterator(); ++it) {
            EXPECT_LT(std::stoi((*it)[1]), std::stoi((*it)[2]));
            EXPECT_LE(std::stoi((*it)[2]), vt.Rows());
        }
        for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), kMove);
             it != std::sregex_iterator(); ++it) {
            EXPECT_LE(std::stoi((*it)[1]), vt.Rows());
            EXPECT_LE(std::stoi((*it)[2]), vt.Columns());
        }
    }

    ShownScreen shown;
    VtScreen vt;
};

// The terminal shows the model's glyphs in the model's colours in the part of the console that
// fits, plain blanks in the terminal's own colours around it, and the cursor where the model has
// it (hidden when that is off the terminal); nothing sent was taken as an unknown control.
void ExpectShowsModel(const ScreenModel& model, const VtScreen& vt) {
    ASSERT_EQ(vt.Unexpected(), std::vector<std::string>{});
    for (int row = 1; row <= vt.Rows(); ++row) {
        for (int column = 1; column <= vt.Columns(); ++column) {
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
            const test::VtCell& shown = vt.At(row, column);
            if (row > Console::kRows || column > Console::kColumns) {
                ASSERT_EQ(shown.glyph, " ");
                ASSERT_EQ(shown.background, kDefaultColour);
                continue;
            }
            const Cell& want = model.At(row, column);
            ASSERT_EQ(shown.glyph, Cp437Glyph(want.ch));
            ASSERT_EQ(shown.foreground, kPcOnTerminal[want.foreground & 15]);
            ASSERT_EQ(shown.background, kPcOnTerminal[want.background & 15]);
            ASSERT_EQ(shown.blink, (want.foreground & 16) != 0);
        }
    }
    const int column = std::min(model.CursorColumn(), 80);
    const bool onTerminal = model.CursorRow() <= vt.Rows() && column <= vt.Columns();
    ASSERT_EQ(vt.CursorVisible(), model.CursorVisible() && onTerminal);
    if (vt.CursorVisible()) {
        ASSERT_EQ(vt.CursorRow(), model.CursorRow());
        ASSERT_EQ(vt.CursorColumn(), column);
    }
}

// Every console operation the door uses, chosen at random.
class RandomConsole {
  public:
    explicit RandomConsole(unsigned seed) : random_(seed) {}

    int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random_); }

    void Step(ScreenModel& model) {
        switch (Pick(0, 8)) {
            case 0:
            case 1:
            case 2: {
                std::string text;
                for (int i = Pick(1, 100); i > 0; --i) text.push_back(char(Pick(0, 255)));
                model.Write(text);
                break;
            }
            case 3:
                for (int i = Pick(1, Pick(0, 9) == 0 ? 30 : 2); i > 0; --i) model.NewLine();
                break;
            case 4:
                model.SetColour(Pick(0, 31), Pick(0, 15));
                break;
            case 5:
                if (Pick(0, 1)) {
                    model.SetScrollArea(1, 23);
                } else if (Pick(0, 3)) {
                    model.SetScrollArea(1, 25);
                } else {
                    model.SetScrollArea(Pick(1, 25), Pick(1, 25));
                }
                break;
            case 6:
                if (Pick(0, 5) == 0) model.ClearScrollArea();
                if (Pick(0, 20) == 0) model.ClearScreen();
                break;
            default:
                model.Locate(Pick(1, 25), Pick(1, 81), Pick(0, 1) == 1);
                break;
        }
    }

  private:
    std::mt19937 random_;
};

struct SizeCase {
    int rows;
    int columns;
};

class RenderSizeTest : public ::testing::TestWithParam<SizeCase> {};

// One model, two terminals: the door's own of 25x80 drawn after every few operations, and one of
// the case's size drawn less often, marked unknown now and then (a shell, a new attach) and
// resized. Each render must leave its terminal showing exactly the model, and neither terminal's
// renders may disturb the other's.
TEST_P(RenderSizeTest, EveryTerminalFollowsTheModelThroughAnyMixOfOperations) {
    const SizeCase size = GetParam();
    ScreenModel model;
    RandomConsole random(1000u * static_cast<unsigned>(size.rows) +
                         static_cast<unsigned>(size.columns));
    Terminal own(25, 80);
    Terminal other(size.rows, size.columns);
    for (int step = 0; step < 4000; ++step) {
        random.Step(model);
        if (random.Pick(0, 3) == 0) {
            own.Draw(model);
            ASSERT_NO_FATAL_FAILURE(ExpectShowsModel(model, own.vt)) << "step " << step;
        }
        if (random.Pick(0, 11) == 0) {
            if (random.Pick(0, 15) == 0) {
                // Whatever another program left on the terminal, the repaint covers it.
                other.vt.Feed("\x1b[0;32m$ ls\r\nstale text\x1b[5;40H#");
                other.shown.MarkUnknown();
            }
            other.Draw(model);
            ASSERT_NO_FATAL_FAILURE(ExpectShowsModel(model, other.vt)) << "step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RenderSizeTest,
                         ::testing::Values(SizeCase{25, 80}, SizeCase{24, 80}, SizeCase{20, 60},
                                           SizeCase{23, 100}, SizeCase{40, 132}, SizeCase{1, 1}),
                         [](const auto& info) {
                             return std::to_string(info.param.rows) + "x" +
                                    std::to_string(info.param.columns);
                         });

TEST(RenderTest, ATerminalResizedIsRepaintedAtItsNewSize) {
    ScreenModel model;
    model.SetColour(14, 1);
    model.Write(std::string(80, '='));
    model.Locate(25, 1, true);
    model.Write("status");
    Terminal terminal(25, 80);
    terminal.Draw(model);

    terminal.shown.Resize(30, 120);
    terminal.vt = VtScreen(30, 120);
    terminal.vt.Feed("garbage left by the window's old size");
    const std::string bytes = terminal.Draw(model);
    EXPECT_EQ(bytes.rfind("\x1b[?7l\x1b[0m\x1b[r\x1b[H\x1b[2J", 0), 0u);
    ExpectShowsModel(model, terminal.vt);
}

TEST(RenderTest, NothingChangedSendsNothingAndACursorMoveOnlyTheCursor) {
    ScreenModel model;
    model.SetColour(11, 0);
    model.Write("Your Army Has 1000 Men");
    Terminal terminal(25, 80);
    terminal.Draw(model);
    EXPECT_EQ(terminal.Draw(model), "");

    // The status bar's time redrawn with the same figures, the cursor saved and put back.
    model.Locate(25, 75, false);
    model.SetColour(0, 13);
    model.Write("    ");
    model.Locate(25, 75, false);
    model.Write("  45");
    model.Locate(1, 23, true);
    model.SetColour(11, 0);
    EXPECT_EQ(terminal.Draw(model), "\x1b[25;75H\x1b[0;30;105m  45\x1b[1;23H");
    const std::uint64_t version = model.Version();
    model.Locate(25, 75, false);
    model.SetColour(0, 13);
    model.Write("  45");
    model.Locate(1, 23, true);
    EXPECT_EQ(model.Version(), version);
    EXPECT_EQ(terminal.Draw(model), "");

    model.Locate(7, 1, true);
    EXPECT_EQ(terminal.Draw(model), "\x1b[7;1H");
    model.Locate(7, 1, false);
    EXPECT_EQ(terminal.Draw(model), "\x1b[?25l");
    ExpectShowsModel(model, terminal.vt);
}

TEST(RenderTest, ANewLineIsOneLineFeedInTheScrollArea) {
    ScreenModel model;
    model.SetScrollArea(1, 23);
    model.SetColour(11, 0);
    for (int line = 1; line <= 23; ++line) {
        model.Write(std::string(60, char('a' + line % 26)));
        model.NewLine();
    }
    Terminal terminal(25, 80);
    terminal.Draw(model);
    model.Write("one more");
    model.NewLine();
    // The area once, a line feed on its last row, the row that moved up into the new text's place
    // is already right; the new text, then the blanked bottom row, then the cursor.
    const std::string bytes = terminal.Draw(model);
    EXPECT_EQ(bytes.substr(0, 15), "\x1b[1;23r\x1b[23;1H\n");
    EXPECT_LT(bytes.size(), 250u);
    ExpectShowsModel(model, terminal.vt);
}

// A terminal wider than the console: the rows a line feed brings in stay blank past column 80 in
// the terminal's own colours, whatever colour the door's text had.
TEST(RenderTest, AWideTerminalKeepsItsOwnColoursBesideTheConsole) {
    ScreenModel model;
    model.SetScrollArea(1, 23);
    model.SetColour(15, 4);
    Terminal terminal(25, 132);
    terminal.Draw(model);
    for (int line = 0; line < 30; ++line) {
        model.Write("red on blue");
        model.NewLine();
        terminal.Draw(model);
    }
    ExpectShowsModel(model, terminal.vt);
    EXPECT_EQ(terminal.vt.At(23, 81).background, kDefaultColour);
}

TEST(RenderTest, TheHandOverLeavesAPlainTerminalAndTheNextRenderRepaints) {
    ScreenModel model;
    model.SetScrollArea(1, 23);
    model.SetColour(11, 0);
    model.Write("Type EXIT to return");
    model.NewLine();
    Terminal terminal(25, 80);
    terminal.Draw(model);
    const std::string bytes = HandOver(model, terminal.shown);
    terminal.vt.Feed(bytes);
    EXPECT_EQ(bytes, "\x1b[r\x1b[0m\x1b[?7h\x1b[2;1H\x1b[?25h");
    EXPECT_FALSE(terminal.shown.Known());
    EXPECT_TRUE(terminal.vt.AutoWrap());
    EXPECT_EQ(terminal.vt.ScrollBottom(), 25);

    terminal.vt.Feed("$ exit\r\n");
    terminal.Draw(model);
    ExpectShowsModel(model, terminal.vt);
}

}  // namespace
}  // namespace marchfield
