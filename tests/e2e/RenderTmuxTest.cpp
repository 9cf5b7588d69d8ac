// The renderer against a real terminal: its output for a model is played into a tmux pane of
// 80x25 by cat, and the pane's cells and colours (capture-pane -e) must be the model's. The
// interpreter the other renderer tests use is only as right as its author; tmux is what sysops
// run the door in.
#include <gtest/gtest.h>

#include <string>

#include "platform/Render.h"
#include "platform/ScreenModel.h"
#include "support/E2eTest.h"
#include "support/ScreenCheck.h"

namespace marchfield::test {
namespace {

class RenderTmuxTest : public E2eTest {
  protected:
    // The pane shows `bytes` played raw on its terminal; true once its cells are the model's.
    ::testing::AssertionResult PaneShowsModel(const ScreenModel& model, const std::string& bytes) {
        WriteFile("render.bin", bytes);
        pane = std::make_unique<TmuxSession>("stty raw -echo && cat render.bin && exec sleep 600",
                                             folder.string(), 80, 25);
        ::testing::AssertionResult shows = ::testing::AssertionFailure();
        WaitUntil([&] {
            shows = ShowsModel(model, PaneCells(*pane), false);
            return static_cast<bool>(shows);
        });
        return shows << "\n" << pane->Capture();
    }
};

// Every colour on every background, blinking and not, every byte's glyph, and the status bar.
TEST_F(RenderTmuxTest, EveryColourAndGlyphAsTmuxShowsThem) {
    ScreenModel model;
    for (int background = 0; background < 16; ++background) {
        model.Locate(background + 1, 1, false);
        for (int foreground = 0; foreground < 32; ++foreground) {
            model.SetColour(foreground, background);
            model.Write(foreground < 16 ? "Ab" : "*");
        }
    }
    model.SetColour(7, 0);
    for (int byte = 0; byte < 256; ++byte) {
        model.Locate(17 + byte / 80, 1 + byte % 80, false);
        model.Write(std::string(1, char(byte == 29 ? 30 : byte)));  // 29 moves the cursor
    }
    model.SetColour(15, 13);
    model.Locate(24, 1, false);
    model.Write(std::string(80, ' '));
    model.Locate(24, 1, false);
    model.Write("JANE CALLER, SPRINGFIELD, IL");
    model.Locate(25, 1, false);
    model.Write(std::string(79, ' ') + "#");  // the bottom-right cell never scrolls the pane
    model.Locate(1, 1, true);
    ShownScreen shown;
    EXPECT_TRUE(PaneShowsModel(model, Render(model, shown)));
}

// A game's worth of random operations, rendered as the door renders them (a diff after every
// few operations, scrolls replayed), played in one go.
TEST_F(RenderTmuxTest, TheDiffsOfRandomOperationsLeaveThePaneShowingTheModel) {
    ScreenModel model;
    ShownScreen shown;
    RandomConsole random(1861);
    std::string bytes;
    for (int step = 0; step < 3000; ++step) {
        random.Step(model);
        if (random.Pick(0, 4) == 0) bytes += Render(model, shown);
    }
    bytes += Render(model, shown);
    EXPECT_TRUE(PaneShowsModel(model, bytes));
}

}  // namespace
}  // namespace marchfield::test
