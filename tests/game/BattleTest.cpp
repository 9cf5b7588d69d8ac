/*
 * Checks how a battle is decided, from reading the caller's strategy and choosing the Union's to
 * working out losses and naming the winner. The tests queue keys on the fake serial line, run a
 * part of the game through RunToEnd, then compare the lines sent and the fields of game. Some play
 * a campaign from its start and close it with a surrender, while others set the record, morale and
 * strategies by hand and call a single calculation. The queued keys must match the questions and
 * pauses in the order the game reaches them.
 */
#include <gtest/gtest.h>

#include "game/GameScript.h"

namespace marchfield::test {
namespace {

const std::string kRebuke = "Some General !  Try To Read Next Time.";

// A rejected answer shows only as a rebuke and a repeated question, because AskStrategy goes on
// asking until it can take an answer.
enum class Answer { kChosen, kSurrender, kRejected };

struct StrategyCase {
    std::string typed;
    Answer answer;
    float strategy;  // as read, for an answer that is taken
    friend void PrintTo(const StrategyCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }
};

class StrategyAnswerTest : public GameTest, public ::testing::WithParamInterface<StrategyCase> {};

// A rejected answer is followed by a 3, so that every case ends with a strategy taken.
TEST_P(StrategyAnswerTest, AnswerIsTakenOrRejected) {
    const StrategyCase& c = GetParam();
    fake.serial.Type(c.typed + "\r" + (c.answer == Answer::kRejected ? "3\r" : ""));
    StrategyOutcome outcome = StrategyOutcome::kChosen;
    EXPECT_EQ(RunToEnd([&] { outcome = game.AskStrategy(); }), -1);
    EXPECT_EQ(outcome == StrategyOutcome::kSurrender, c.answer == Answer::kSurrender);
    EXPECT_EQ(CountOf(fake.serial.sent, kRebuke), c.answer == Answer::kRejected ? 1 : 0);
    EXPECT_EQ(game.Strategy, c.answer == Answer::kRejected ? 3.0f : c.strategy);
}

// Answers are taken strictly between 0 and 6: 0.5 and 5.5 pass, 0 and 6 do not, and exactly 5
// surrenders. " 2 men" reads as 2, the leading blank and the trailing text being passed over. 1e39
// is too large for a float and 1e999 for a double, and both must be rejected just as 7 is. The 0
// in a rejected case is not compared, since the test then expects the 3 typed afterwards.
INSTANTIATE_TEST_SUITE_P(
    Answers, StrategyAnswerTest,
    ::testing::Values(
        StrategyCase{"5", Answer::kSurrender, 5}, StrategyCase{"5.0", Answer::kSurrender, 5},
        StrategyCase{"1", Answer::kChosen, 1}, StrategyCase{"2", Answer::kChosen, 2},
        StrategyCase{"3", Answer::kChosen, 3}, StrategyCase{"4", Answer::kChosen, 4},
        StrategyCase{"0.5", Answer::kChosen, 0.5f}, StrategyCase{"2.5", Answer::kChosen, 2.5f},
        StrategyCase{"5.5", Answer::kChosen, 5.5f}, StrategyCase{" 2 men", Answer::kChosen, 2},
        StrategyCase{"0", Answer::kRejected, 0}, StrategyCase{"6", Answer::kRejected, 0},
        StrategyCase{"-1", Answer::kRejected, 0}, StrategyCase{"7", Answer::kRejected, 0},
        StrategyCase{"", Answer::kRejected, 0}, StrategyCase{"charge", Answer::kRejected, 0},
        StrategyCase{"1e39", Answer::kRejected, 0}, StrategyCase{"-1e39", Answer::kRejected, 0},
        StrategyCase{"1e999", Answer::kRejected, 0}),
    [](const auto& info) { return TypedName(info.param.typed); });

// The 9 is refused, so the screen is cleared, the rebuke stands between two blank lines and the
// whole table is sent again before the 1 is taken.
TEST_F(GameTest, StrategyTableAndRebuke) {
    fake.serial.Type("9\r1\r");
    EXPECT_EQ(RunToEnd([&] { game.AskStrategy(); }), -1);
    const std::vector<std::string> table = {
        std::string(48, ' '),
        "  DEFENSIVE                OFFENSIVE",
        "  ---------                ---------",
        "1) Artillery Attack      1) Artillery Attack",
        "2) Fortif Vs Frontal     2) Frontal Attack",
        "3) Fortif Vs Flanking    3) Flanking Maneuvers",
        "4) Falling Back          4) Encirclement",
        std::string(43, ' '),
        "              5) Surrender",
        std::string(43, ' '),
    };
    std::vector<std::string> expected = table;
    expected.push_back("What's Your strategy General ? 9");
    for (const std::string& line :
         {std::string("\f"), std::string(42, ' '), kRebuke, std::string(42, ' ')}) {
        expected.push_back(line);
    }
    expected.insert(expected.end(), table.begin(), table.end());
    expected.push_back("What's Your strategy General ? 1");
    EXPECT_EQ(Lines(), expected);
}

TEST_F(GameTest, UnionStrategyComesFromTheCurrentRandomValue) {
    // The figures fit floor(4 * r) + 1: 0.2499 gives 0.9996 and so 1, while 0.25 gives exactly 1
    // and so 2. A bound belongs to the higher strategy, and a value just below 1 must still give
    // 4, not 5.
    const std::vector<std::pair<float, float>> cases = {{0.0f, 1}, {0.2499f, 1}, {0.25f, 2},
                                                        {0.5f, 3}, {0.75f, 4},   {0.9999f, 4}};
    for (const auto& [r, strategy] : cases) {
        fake.randomSource.value = r;
        EXPECT_EQ(game.UnionStrategyFigure(), strategy) << r;
    }
}

TEST_F(GameTest, FirstEstimateShrinksWithTheStrategiesApart) {
    StartBattle(0);
    game.UnionStrategy = 1;
    // With d as the distance between the two strategies, the shares fit 0.4 + 0.2 / (d + 1).
    // Strategy 3 against 1 has d = 2, which gives 0.4 + 0.0667 = 7 / 15. The 1967 they are taken
    // of is Bull Run's historical casualty figure.
    const std::vector<std::pair<float, float>> cases = {
        {1, 0.6f}, {2, 0.5f}, {3, 7.0f / 15.0f}, {4, 0.45f}};
    for (const auto& [strategy, share] : cases) {
        game.Strategy = strategy;
        EXPECT_NEAR(game.FirstEstimate(), 1967 * share, 0.01) << strategy;
    }
}

// With nothing spent morale is 1 and the ammunition factor 15001.28: the army is overrun.
TEST_F(GameTest, OverrunAtBullRunWithNothingSpent) {
    EXPECT_EQ(CampaignWithKeys("\r0\r0\r0\r3\r\r\r" + kSurrenderKeys), 0);
    const std::vector<std::string> lines = Lines();
    auto at = std::find(lines.begin(), lines.end(), "            Confederacy    Union");
    ASSERT_NE(at, lines.end());
    // The overrun takes all 18000 men, split 13 to 7 into 11700 casualties and 6300 desertions.
    // 11700 / 1967 is 5.948, so the excess over history is 494.8 %, shown as 495.
    const std::vector<std::string> expected = {
        "            Confederacy    Union",
        "            ===========    =====",
        "CASUALTIES      11700       387",
        "DESERTIONS      6300         5",
        std::string(47, ' '),
        "YOUR CASUALTIES WERE 495 % MORE THAN",
        "THE ACTUAL CASUALTIES AT",
        "THE BATTLE OF BULL RUN",
        std::string(42, ' '),
        "Press [ENTER] To Continue.....",
        "\f",
        "      YOU LOSE  ",
        "THE BATTLE OF BULL RUN",
        std::string(42, ' '),
        "Press [ENTER] To Continue.....",
        "\f",
    };
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(game.BattlesLost, 1.0f);
    EXPECT_EQ(game.SumLossesConf, 18000.0f);

    // The second battle: far fewer men than Shiloh's 40000, and the money of one defeat with the
    // funding base now negative.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Men        4373         50513"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Money     $352000        $206500"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Inflation  27%           8%"), lines.end());
    EXPECT_EQ(game.RevenueBase, -16110000.0f);
}

// The win comes from the totals with deserters included: 1967 + 11 = 1978 against 2302 + 45 =
// 2347.
TEST_F(GameTest, CasualtiesEqualToHistoryAreZeroPercentMore) {
    EXPECT_EQ(CampaignWithKeys(BattleKeys({"30000", "0", "23110", "1"}) + kSurrenderKeys), 0);
    const std::vector<std::string> lines = Lines();
    auto at = std::find(lines.begin(), lines.end(), "CASUALTIES      1967       2302");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(at[1], "DESERTIONS      11         45");
    EXPECT_EQ(at[3], "YOUR CASUALTIES WERE 0 % MORE THAN");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "      YOU WIN !"), lines.end());
    EXPECT_EQ(game.BattlesWon, 1.0f);
}

// A battle of round figures: 100 Confederate casualties give the Union (2000 / 2000) * 20 * 17 =
// 340, and morale 2 adds 10 Union deserters: 350 in all.
TEST_F(GameTest, EqualLossesLose) {
    game.Record = {1000, 1000, 20, 2000, 1, 1};
    game.Morale = 2;
    game.CasualtiesConf = 100;
    EXPECT_EQ(game.CasualtiesUnion(), 340.0f);
    // 249 deserters make 100 + 249 = 349, one below the Union's 350, and win. 250 makes the totals
    // equal, which counts as a loss, and an overrun loses even at 349.
    const std::vector<std::tuple<float, float, bool>> cases = {
        {249, 0, true}, {250, 0, false}, {251, 0, false}, {249, 1, false}};
    for (const auto& [deserters, overrun, won] : cases) {
        game.DesertionsConf = deserters;
        game.Overrun = overrun;
        EXPECT_EQ(game.BattleWon(), won) << deserters << " " << overrun;
    }
}

// Morale 2, no yardstick and equal strategies: 1152 casualties and 50 deserters, 1202 in all.
TEST_F(GameTest, LossesEqualToTheMenAvailableOverrun) {
    // Losses of 1202 use up 1202 men exactly, and that already counts as overrun; with 1203 one
    // man is left and the figures stand. An overrun works the losses out again from the men: 1202
    // * 13 / 20 = 781.3 becomes 781 casualties, and 781 * 7 / 13 gives about 420.5 deserters.
    const std::vector<std::pair<float, bool>> cases = {{1202, true}, {1203, false}};
    for (const auto& [men, overrun] : cases) {
        game.Record = {men, 1000, 1000, 1000, 1, 1};
        game.Morale = 2;
        game.SpendingNorm = 0;
        game.Ammunition = 0;
        // The strategies are equal because the fake's random value of 0.5 gives the Union 3 as
        // well.
        game.Strategy = 3;
        // The 1202 case leaves this set, so it is cleared before the 1203 case runs.
        game.Overrun = 0;
        fake.serial.Type("\r\r");
        EXPECT_EQ(RunToEnd([&] { game.ResolveBattle(); }), -1);
        EXPECT_EQ(game.Overrun != 0, overrun) << men;
        EXPECT_EQ(game.CasualtiesConf, overrun ? 781.0f : 1152.0f) << men;
        EXPECT_FLOAT_EQ(game.DesertionsConf, overrun ? 781.0f * 7 / 13 : 50.0f) << men;
    }
}

}  // namespace
}  // namespace marchfield::test
