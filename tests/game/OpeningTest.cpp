/*
 * Plays the opening with scripted keys and checks the printed lines: which answers to the
 * instructions question bring up the instructions, and what a new campaign resets. Each test sends
 * OpeningKeys followed by kSurrenderKeys, so that play comes to an end and returns 0, and only
 * then reads the whole output back through Lines().
 */
#include <gtest/gtest.h>

#include "game/GameScript.h"

namespace marchfield::test {
namespace {

struct InstructionsCase {
    std::string answer;
    bool shown;
    // GoogleTest finds this by argument lookup when it prints a parameter. The quotes make the
    // empty answer and the leading space of " n" visible in a failure.
    friend void PrintTo(const InstructionsCase& c, std::ostream* os) {
        *os << '"' << c.answer << '"';
    }
};

class InstructionsTest : public GameTest, public ::testing::WithParamInterface<InstructionsCase> {};

// Only a lone N or n skips the instructions; the campaign then starts on the same screen.
TEST_P(InstructionsTest, AnswerDecides) {
    const InstructionsCase& c = GetParam();
    EXPECT_EQ(PlayWithKeys(OpeningKeys(c.answer, c.shown) + kSurrenderKeys), 0);
    const std::vector<std::string> lines = Lines();
    auto question = std::find(lines.begin(), lines.end(),
                              "         Do you want instructions ? (Y/N) " + c.answer);
    // Fatal, because the checks below index onward from this iterator.
    ASSERT_NE(question, lines.end());
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(question[i], std::string(38, ' '));
    if (c.shown) {
        EXPECT_EQ(question[7], "        This is a Marchfield.");
        EXPECT_EQ(question[8], "        =====================");
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Jane Caller, You Are The Confederacy.  Good Luck!"),
                  lines.end());
    } else {
        // Without instructions the blank lines run on to the tenth, and the battle's title takes
        // the eleventh.
        for (int i = 7; i <= 10; ++i) EXPECT_EQ(question[i], std::string(47, ' '));
        EXPECT_EQ(question[11], "THE BATTLE OF BULL RUN");
        EXPECT_EQ(CountOf(fake.serial.sent, "Marchfield."), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InstructionsTest,
    ::testing::Values(InstructionsCase{"N", false}, InstructionsCase{"n", false},
                      InstructionsCase{"no", true}, InstructionsCase{"No", true},
                      InstructionsCase{"NO", true}, InstructionsCase{" n", true},
                      InstructionsCase{"Y", true}, InstructionsCase{"y", true},
                      InstructionsCase{"", true}),
    [](const auto& info) { return TypedName(info.param.answer); });

// The opening starts a fresh campaign, and the title names the board even when its name is empty.
TEST_F(GameTest, OpeningClearsTheCountsAndNamesTheBoard) {
    door.DoorConfig[1] = "";
    // Nonzero beforehand, so a count that the opening failed to clear would show in the summary
    // line.
    game.BattlesWon = 3;
    game.BattlesLost = 2;
    game.SumMenConf = 5000;
    EXPECT_EQ(PlayWithKeys(OpeningKeys("N", false) + kSurrenderKeys), 0);
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(lines.at(6), std::string(13, ' ') + " Presents Marchfield");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "YOU HAVE WON 0 BATTLES AND LOST 0 BATTLES."),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Men        18000         18500"), lines.end());
}

}  // namespace
}  // namespace marchfield::test
