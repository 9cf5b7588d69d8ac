// The real door in a tmux pane of 80x25, run by the sysop alone (`marchfield LOCAL`): the console
// as the sysop's terminal shows it, and the terminal as the door leaves it.
#include <gtest/gtest.h>

#include <string>

#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

// Terminal colour numbers: ANSI red 1, green 2, yellow 3, magenta 5, cyan 6, white 7; +8 bright.
constexpr int kBlack = 0;
constexpr int kBrightGreen = 10;
constexpr int kBrightMagenta = 13;
constexpr int kBrightWhite = 15;

const std::string kRefusal = "Sorry, this function is not available in LOCAL mode";

class LocalRunTest : public E2eTest {
  protected:
    LocalRunTest() { CopySample("PINEWOOD.CFG"); }
};

TEST_F(LocalRunTest, TheConsoleInColourAndTheTerminalGivenBackAsItWas) {
    // After the door, the same terminal is asked for its modes, and lines are printed that must
    // scroll the whole pane->
    DoorCommand local;
    local.arguments = {"LOCAL"};
    local.before = "stty -a > before.txt";
    local.after =
        "stty -a > after.txt; i=1; while [ $i -le 30 ]; do echo after-$i; i=$((i+1)); done";
    StartInPane(local);

    ASSERT_TRUE(pane->WaitForText("Time Left:")) << pane->Capture();
    ASSERT_TRUE(pane->WaitForText("Sysop Sam,")) << pane->Capture();
    {
        const VtScreen screen = Cells();
        EXPECT_EQ(screen.RowText(24).substr(0, 10), "Sysop Sam,");
        EXPECT_EQ(screen.At(24, 1).foreground, kBlack);
        EXPECT_EQ(screen.At(24, 1).background, kBrightMagenta);
        EXPECT_EQ(screen.At(24, 30).background, kBrightMagenta);
        EXPECT_EQ(screen.RowText(24).substr(35, 6), "Baud: ");
        EXPECT_EQ(screen.At(24, 36).foreground, kBrightWhite);
        EXPECT_EQ(screen.RowText(25).substr(0, 16), "[F2]..User Stats");
        EXPECT_EQ(screen.At(25, 1).foreground, kBrightWhite);
        EXPECT_EQ(screen.At(25, 1).background, kBrightMagenta);
    }

    // Each F2 adds three lines in LOCAL mode: enough of them scroll the area, and only rows 1 to
    // 23 of it.
    pane->SendKeys("F2 F2 F2 F2 F2 F2 F2 F2 F2 F2");
    ASSERT_TRUE(WaitUntil([&] {
        const std::string text = pane->Capture();
        return CountOf(text, kRefusal) == 7 && text.find("Press [ENTER]") == std::string::npos;
    })) << pane->Capture();
    {
        // Each refusal is followed by an empty line; the cursor waits on row 23.
        const VtScreen screen = Cells();
        EXPECT_EQ(screen.RowText(21).substr(0, kRefusal.size()), kRefusal) << pane->Capture();
        EXPECT_EQ(screen.RowText(22), std::string(80, ' '));
        EXPECT_EQ(screen.RowText(24).substr(0, 10), "Sysop Sam,");
        EXPECT_EQ(screen.RowText(25).substr(0, 16), "[F2]..User Stats");
        EXPECT_EQ(screen.At(25, 1).background, kBrightMagenta);
    }

    // The sysop throws himself out: F10, then ENTER at the closing prompt.
    pane->SendKeys("F10");
    ASSERT_TRUE(pane->WaitForText("Sorry again.")) << pane->Capture();
    {
        const VtScreen screen = Cells();
        const int row = RowOf(screen, "WILDCAT!.  Sorry again.");
        ASSERT_GT(row, 0) << pane->Capture();
        EXPECT_EQ(screen.At(row, 1).foreground, kBrightGreen);
        EXPECT_EQ(screen.At(row, 1).background, kBlack);
        EXPECT_EQ(screen.At(row, 12).foreground, kBrightWhite);
        const int above = RowOf(screen, "We're sorry, but an unexpected system event has");
        ASSERT_GT(above, 0);
        EXPECT_EQ(screen.At(above, 1).foreground, kBrightWhite);
        // The scrolling area: the bar stays on rows 24 and 25.
        EXPECT_EQ(screen.RowText(24).substr(0, 10), "Sysop Sam,");
    }
    pane->SendKeys("Enter");

    ASSERT_TRUE(pane->WaitForText("after-30")) << pane->Capture();
    ASSERT_TRUE(pane->WaitForExit());
    EXPECT_NE(ReadFile("after.txt").find(" icanon"), std::string::npos);
    // Every mode of the terminal as it was before the door.
    EXPECT_EQ(ReadFile("after.txt"), ReadFile("before.txt"));

    EXPECT_EQ(ExitStatus(), 0);

    const VtScreen screen = Cells();
    const std::string text = pane->Capture();
    // The lines printed afterwards scrolled the whole pane, the status bar with it: had rows 1 to
    // 23 still been the scroll area, the bar would stand on rows 24 and 25 yet.
    EXPECT_EQ(text.find("Time Left:"), std::string::npos) << text;
    const int last = RowOf(screen, "after-30");
    ASSERT_GT(last, 1) << text;
    EXPECT_EQ(screen.RowText(last - 1).substr(0, 8), "after-29");
    // In the terminal's own colours again.
    EXPECT_EQ(screen.At(last, 1).foreground, kDefaultColour);
    EXPECT_EQ(screen.At(last, 1).background, kDefaultColour);
}

}  // namespace
}  // namespace marchfield::test
