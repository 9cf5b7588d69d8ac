// The sysop's window resized under the real door: shrunk, the console is drawn clipped to it;
// grown back, the whole console returns, status bar included, with nothing stale left.
#include <gtest/gtest.h>

#include <string>

#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

const std::string kPause = "To Continue.....";
const std::string kKeys = "[F2]..User Stats   [F7]..Chat";
constexpr int kBrightMagenta = 13;

class ConsoleResizeE2eTest : public E2eTest {
  protected:
    ConsoleResizeE2eTest() { WriteDropFiles(); }

    // The pane, `rows` x `columns`, shows the top-left corner of `whole` (glyphs and colours).
    bool PaneShowsCornerOf(const VtScreen& whole, int rows, int columns) {
        return WaitUntil([&] {
            const VtScreen cells = PaneCells(*pane, rows, columns);
            for (int row = 1; row <= rows; ++row) {
                for (int column = 1; column <= columns; ++column) {
                    const VtCell& want = whole.At(row, column);
                    const VtCell& shown = cells.At(row, column);
                    if (shown.glyph != want.glyph || shown.foreground != want.foreground ||
                        shown.background != want.background) {
                        return false;
                    }
                }
            }
            return true;
        });
    }
};

TEST_F(ConsoleResizeE2eTest, ShrunkTheConsoleIsClippedGrownBackItIsWhole) {
    StartInPane();
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    ASSERT_TRUE(PaneShows(kPause));
    const VtScreen before = Cells();
    ASSERT_EQ(RowOf(before, kKeys), 25);

    pane->Resize(60, 20);
    // The rows and columns that fit are redrawn; the status bar is below the window now.
    EXPECT_TRUE(PaneShowsCornerOf(before, 20, 60)) << pane->Capture();
    // The pane may have reflowed or dropped anything when it shrank; the door repaints it whole.
    pane->Resize(80, 25);
    EXPECT_TRUE(PaneShowsCornerOf(before, 25, 80)) << pane->Capture();
    EXPECT_EQ(RowOf(Cells(), kKeys), 25);
    EXPECT_EQ(Cells().At(24, 80).background, kBrightMagenta);

    // The game goes on on both screens.
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor("Do you want instructions ?")) << caller.Received();
    EXPECT_TRUE(PaneShows("Do you want instructions ?"));
}

}  // namespace
}  // namespace marchfield::test
