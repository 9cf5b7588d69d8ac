// The real door in a tmux pane of 80x25, run by the sysop alone (`marchfield LOCAL`): the console
// as the sysop's terminal shows it, and the terminal as the door leaves it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "support/Tmux.h"
#include "support/VtScreen.h"

namespace marchfield::testing {
namespace {

// Terminal colour numbers: ANSI red 1, green 2, yellow 3, magenta 5, cyan 6, white 7; +8 bright.
constexpr int kBlack = 0;
constexpr int kBrightGreen = 10;
constexpr int kBrightMagenta = 13;
constexpr int kBrightWhite = 15;

const std::string kRefusal = "Sorry, this function is not available in LOCAL mode";

std::size_t Count(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Polls `condition` until it holds; false after 20 seconds.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

class LocalRunTest : public ::testing::Test {
  protected:
    LocalRunTest() {
        folder_ = std::filesystem::path(::testing::TempDir()) /
                  ("marchfield-local-run-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        std::filesystem::copy_file(
            std::filesystem::path(MARCHFIELD_SOURCE_DIR) / "sample" / "PINEWOOD.CFG",
            folder_ / "PINEWOOD.CFG");
    }
    ~LocalRunTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The pane as cells, each captured row played in at its own row (tmux's colours carry over
    // from one row to the next in a capture).
    static VtScreen Cells(TmuxSession& pane) {
        VtScreen screen;
        std::istringstream rows(pane.Capture(true));
        int row = 1;
        for (std::string text; row <= 25 && std::getline(rows, text); ++row) {
            screen.Feed("\x1b[" + std::to_string(row) + ";1H" + text);
        }
        return screen;
    }

    // The first row of the pane that holds `text`, 0 when none does.
    static int RowOf(const VtScreen& screen, const std::string& text) {
        for (int row = 1; row <= screen.Rows(); ++row) {
            if (screen.RowText(row).find(text) != std::string::npos) return row;
        }
        return 0;
    }

    static std::string Read(const std::filesystem::path& path) {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    std::filesystem::path folder_;
};

TEST_F(LocalRunTest, TheConsoleInColourAndTheTerminalGivenBackAsItWas) {
    // After the door, the same terminal is asked for its modes, and lines are printed that must
    // scroll the whole pane.
    const std::string command = "stty -a > before.txt; '" + std::string(MARCHFIELD_BINARY) +
                                "' LOCAL; echo $? > status.txt; stty -a > after.txt; "
                                "i=1; while [ $i -le 30 ]; do echo after-$i; i=$((i+1)); done";
    TmuxSession pane(command, folder_.string(), 80, 25);

    ASSERT_TRUE(pane.WaitForText("Time Left:")) << pane.Capture();
    ASSERT_TRUE(pane.WaitForText("Sysop Sam,")) << pane.Capture();
    {
        const VtScreen screen = Cells(pane);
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
    pane.SendKeys("F2 F2 F2 F2 F2 F2 F2 F2 F2 F2");
    ASSERT_TRUE(WaitUntil([&] {
        const std::string text = pane.Capture();
        return Count(text, kRefusal) == 7 && text.find("Press [ENTER]") == std::string::npos;
    })) << pane.Capture();
    {
        // Each refusal is followed by an empty line; the cursor waits on row 23.
        const VtScreen screen = Cells(pane);
        EXPECT_EQ(screen.RowText(21).substr(0, kRefusal.size()), kRefusal) << pane.Capture();
        EXPECT_EQ(screen.RowText(22), std::string(80, ' '));
        EXPECT_EQ(screen.RowText(24).substr(0, 10), "Sysop Sam,");
        EXPECT_EQ(screen.RowText(25).substr(0, 16), "[F2]..User Stats");
        EXPECT_EQ(screen.At(25, 1).background, kBrightMagenta);
    }

    // The sysop throws himself out: F10, then ENTER at the closing prompt.
    pane.SendKeys("F10");
    ASSERT_TRUE(pane.WaitForText("Sorry again.")) << pane.Capture();
    {
        const VtScreen screen = Cells(pane);
        const int row = RowOf(screen, "WILDCAT!.  Sorry again.");
        ASSERT_GT(row, 0) << pane.Capture();
        EXPECT_EQ(screen.At(row, 1).foreground, kBrightGreen);
        EXPECT_EQ(screen.At(row, 1).background, kBlack);
        EXPECT_EQ(screen.At(row, 12).foreground, kBrightWhite);
        const int above = RowOf(screen, "We're sorry, but an unexpected system event has");
        ASSERT_GT(above, 0);
        EXPECT_EQ(screen.At(above, 1).foreground, kBrightWhite);
        // The scrolling area: the bar stays on rows 24 and 25.
        EXPECT_EQ(screen.RowText(24).substr(0, 10), "Sysop Sam,");
    }
    pane.SendKeys("Enter");

    ASSERT_TRUE(pane.WaitForText("after-30")) << pane.Capture();
    ASSERT_TRUE(pane.WaitForExit());
    EXPECT_NE(Read(folder_ / "after.txt").find(" icanon"), std::string::npos);
    // Every mode of the terminal as it was before the door.
    EXPECT_EQ(Read(folder_ / "after.txt"), Read(folder_ / "before.txt"));

    EXPECT_EQ(Read(folder_ / "status.txt"), "0\n");

    const VtScreen screen = Cells(pane);
    const std::string text = pane.Capture();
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
}  // namespace marchfield::testing
