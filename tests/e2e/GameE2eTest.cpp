// The real door played by the sysop alone: `marchfield LOCAL` in a tmux pane of 80x25, from the
// title to the surrender at the second battle and the return.
#include <gtest/gtest.h>

#include <string>

#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

class GameE2eTest : public E2eTest {
  protected:
    GameE2eTest() { CopySample("PINEWOOD.CFG"); }

    // Waits for the pane to show `text`.
    void Expect(const std::string& text) { ASSERT_TRUE(PaneShows(text)); }

    void Answer(const std::string& prompt, const std::string& typed) {
        Expect(prompt);
        if (!typed.empty()) pane->SendLiteral(typed);
        pane->SendKeys("Enter");
    }
};

TEST_F(GameE2eTest, ShortGameFromTheTitleToTheReturn) {
    DoorCommand local;
    local.arguments = {"LOCAL"};
    StartInPane(local);

    Expect("             Pinewood Hollow BBS Presents Marchfield");
    Expect("Developed For WILDCAT! Versions 1.1X or 2.X");
    Answer("Press [ENTER] To Continue.....", "");
    Answer("Do you want instructions ? (Y/N)", "N");

    Expect("THE BATTLE OF BULL RUN");
    Answer("Gen. Jackson Helped Push Back The Union Attack.", "");
    Expect("How Much Do You Wish To Spend For Food");
    const std::string forces = pane->Capture();
    for (const char* line : {"        Confederacy      Union", "Men        18000         18500",
                             "Money     $81000        $83300", "Inflation  25%           10%"}) {
        EXPECT_NE(forces.find(line), std::string::npos) << line << "\n" << forces;
    }
    Answer("For Food", "32400");
    Answer("For Your Men's Salaries", "0");
    Answer("Spend For Ammunition", "48600");
    Expect("MORALE IS HIGH");
    Expect("YOU ARE ON THE DEFENSIVE");
    Answer("What's Your strategy General ?", "0.01");
    // The Union's strategy comes from this run's random value, so the figures vary from run to run;
    // these orders win against every one of its four strategies.
    Expect("CASUALTIES      ");
    Answer("% LESS THAN", "");
    Answer("YOU WIN !", "");

    Answer("THE BATTLE OF SHILOH", "");
    Expect("Inflation  23%           12%");
    Answer("For Food", "0");
    Answer("For Your Men's Salaries", "0");
    Answer("Spend For Ammunition", "0");
    Answer("What's Your strategy General ?", "5");

    Expect("Reloads");
    const std::string end = pane->Capture();
    for (const char* line :
         {"THE CONFEDERACY HAS SURRENDERED", "YOU HAVE WON 1 BATTLES AND LOST 0 BATTLES.",
          "THE UNION HAS WON THE WAR.", "YOU HAVE FAILED.  BUT THERE'S ALWAYS NEXT TIME !",
          "Closing The Marchfield Door And"}) {
        EXPECT_NE(end.find(line), std::string::npos) << line << "\n" << end;
    }
    EXPECT_EQ(ExitStatus(), 0) << pane->Capture();
}

}  // namespace
}  // namespace marchfield::test
