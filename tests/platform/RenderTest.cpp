#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/Cp437.h"
#include "platform/Render.h"
#include "support/ScreenCheck.h"
#include "support/VtScreen.h"

namespace marchfield::test {
namespace {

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

struct SizeCase {
    int rows;
    int columns;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.rows << "x" << c.columns; }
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
            ASSERT_TRUE(ShowsModel(model, own.vt)) << "step " << step;
        }
        if (random.Pick(0, 11) == 0) {
            if (random.Pick(0, 15) == 0) {
                // Whatever another program left on the terminal, the repaint covers it.
                other.vt.Feed("\x1b[0;32m$ ls\r\nstale text\x1b[5;40H#");
                other.shown.MarkUnknown();
            }
            other.Draw(model);
            ASSERT_TRUE(ShowsModel(model, other.vt)) << "step " << step;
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
    EXPECT_TRUE(ShowsModel(model, terminal.vt));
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
    EXPECT_TRUE(ShowsModel(model, terminal.vt));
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
    // The area once and a line feed on its last row; the new text where it moved up to (the blank
    // between its words is already there); the row that came in, blank in the model's colours;
    // the cursor back on it.
    EXPECT_EQ(terminal.Draw(model),
              "\x1b[1;23r\x1b[23;1H\n"
              "\x1b[22;1H\x1b[0;96;40mone\x1b[22;5Hmore"
              "\x1b[23;1H" +
                  std::string(80, ' ') + "\x1b[23;1H");
    EXPECT_TRUE(ShowsModel(model, terminal.vt));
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
    EXPECT_TRUE(ShowsModel(model, terminal.vt));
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
    EXPECT_TRUE(ShowsModel(model, terminal.vt));
}

}  // namespace
}  // namespace marchfield::test
