// The real door played by the sysop alone: `marchfield LOCAL` in a tmux pane of 80x25, from the
// title to the surrender at the second battle and the return.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/Tmux.h"

namespace marchfield::testing {
namespace {

class GameE2eTest : public ::testing::Test {
  protected:
    GameE2eTest() {
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("marchfield-game-e2e-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::copy(std::filesystem::path(MARCHFIELD_SOURCE_DIR) / "sample", folder,
                              std::filesystem::copy_options::recursive);
    }
    ~GameE2eTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Waits for the pane to show `text`; the pane's text when it never does.
    void Expect(TmuxSession& pane, const std::string& text) {
        ASSERT_TRUE(pane.WaitForText(text)) << "waiting for: " << text << "\n" << pane.Capture();
    }

    void Answer(TmuxSession& pane, const std::string& prompt, const std::string& typed) {
        Expect(pane, prompt);
        if (!typed.empty()) pane.SendLiteral(typed);
        pane.SendKeys("Enter");
    }

    std::filesystem::path folder;
};

TEST_F(GameE2eTest, ShortGameFromTheTitleToTheReturn) {
    // The shell keeps the door's exit status: tmux can mark a pane dead before it has reaped it.
    TmuxSession pane("'" + std::string(MARCHFIELD_BINARY) + "' LOCAL; echo $? > exit-status",
                     folder.string(), 80, 25);

    Expect(pane, "             Pinewood Hollow BBS Presents Marchfield");
    Expect(pane, "Developed For WILDCAT! Versions 1.1X or 2.X");
    Answer(pane, "Press [ENTER] To Continue.....", "");
    Answer(pane, "Do you want instructions ? (Y/N)", "N");

    Expect(pane, "THE BATTLE OF BULL RUN");
    Answer(pane, "Gen. Jackson Helped Push Back The Union Attack.", "");
    Expect(pane, "How Much Do You Wish To Spend For Food");
    const std::string forces = pane.Capture();
    for (const char* line : {"        Confederacy      Union", "Men        18000         18500",
                             "Money     $81000        $83300", "Inflation  25%           10%"}) {
        EXPECT_NE(forces.find(line), std::string::npos) << line << "\n" << forces;
    }
    Answer(pane, "For Food", "32400");
    Answer(pane, "For Your Men's Salaries", "0");
    Answer(pane, "Spend For Ammunition", "48600");
    Expect(pane, "MORALE IS HIGH");
    Expect(pane, "YOU ARE ON THE DEFENSIVE");
    Answer(pane, "What's Your strategy General ?", "0.01");
    // The Union's strategy comes from this run's random value, so the figures vary from run to run;
    // these orders win against every one of its four strategies.
    Expect(pane, "CASUALTIES      ");
    Answer(pane, "% LESS THAN", "");
    Answer(pane, "YOU WIN !", "");

    Answer(pane, "THE BATTLE OF SHILOH", "");
    Expect(pane, "Inflation  23%           12%");
    Answer(pane, "For Food", "0");
    Answer(pane, "For Your Men's Salaries", "0");
    Answer(pane, "Spend For Ammunition", "0");
    Answer(pane, "What's Your strategy General ?", "5");

    Expect(pane, "Reloads");
    const std::string end = pane.Capture();
    for (const char* line :
         {"THE CONFEDERACY HAS SURRENDERED", "YOU HAVE WON 1 BATTLES AND LOST 0 BATTLES.",
          "THE UNION HAS WON THE WAR.", "YOU HAVE FAILED.  BUT THERE'S ALWAYS NEXT TIME !",
          "Closing The Marchfield Door And"}) {
        EXPECT_NE(end.find(line), std::string::npos) << line << "\n" << end;
    }
    ASSERT_TRUE(pane.WaitForExit()) << pane.Capture();
    std::ifstream status(folder / "exit-status");
    int exitStatus = -1;
    status >> exitStatus;
    EXPECT_EQ(exitStatus, 0);
}

}  // namespace
}  // namespace marchfield::testing
