/*
 * Checks the money side of a battle: the figures fixed before it, the table that shows them, the
 * three spending questions, and the morale and posture lines. StartBattle loads a row and prepares
 * the economy without sending anything, so the lines compared come from the one call under test.
 * The spending tests type amounts into AskSpending, which takes them, asks again when the total is
 * over the money, or ends in jail on a negative amount. The jail tests run the campaign instead,
 * because it is the campaign that returns to the introduction.
 */
#include <gtest/gtest.h>

#include "game/GameScript.h"

namespace marchfield::test {
namespace {

const std::string kFoodPrompt = "How Much Do You Wish To Spend For Food  ";
const std::string kSalariesPrompt = "How Much Do You Wish To Spend For Your Men's Salaries  ";
const std::string kAmmunitionPrompt = "How Much Do You Wish To Spend For Ammunition  ";

// The door's blank lines are runs of spaces whose widths differ from place to place, so a test has
// to name each width.
std::vector<std::string> Spaces(std::vector<int> counts) {
    std::vector<std::string> lines;
    for (int count : counts) lines.push_back(std::string(static_cast<std::size_t>(count), ' '));
    return lines;
}

using EconomyTest = GameTest;

// The Union's 90 * 18500 / 2000 is 832.5, and the added half lifts it to 833, hence 83300.
// Confederate inflation is held as 10 but shown as 25%: the 15 points are added for the screen
// alone, and the Union's figure is shown as held.
TEST_F(EconomyTest, FirstBattleFiguresAndTable) {
    StartBattle(0);
    EXPECT_EQ(game.InflationConf, 10.0f);
    EXPECT_EQ(game.InflationUnion, 10.0f);
    EXPECT_EQ(game.MoneyConf, 81000.0f);   // floor(90 * 18000 / 2000 + 0.5) * 100
    EXPECT_EQ(game.MoneyUnion, 83300.0f);  // floor(90 * 18500 / 2000 + 0.5) * 100
    EXPECT_EQ(game.SpendingNorm, 15000.0f);

    game.ShowForces();
    const std::vector<std::string> expected = {
        "        Confederacy      Union",
        "        ===========      =====",
        std::string(42, ' '),
        "Men        18000         18500",
        "Money     $81000        $83300",
        "Inflation  25%           10%",
        std::string(58, ' '),
        "Apportion Your Money Among Food, Salaries & Ammunition",
        std::string(58, ' '),
    };
    EXPECT_EQ(Lines(), expected);
}

// conf and onion are the figures as held; shown is the table's line, where the Confederate figure
// stands 15 higher.
struct InflationCase {
    float won, lost;
    float conf, onion;
    std::string shown;
};

TEST_F(EconomyTest, InflationMovesTwoPointsPerBattle) {
    // Inflation starts at 10 and moves by 2 for each battle of difference, in opposite directions
    // for the two sides. One defeat gives 10 + 2 = 12 and 10 - 2 = 8, and the screen shows 12 + 15
    // = 27%.
    const std::vector<InflationCase> cases = {
        {0, 1, 12, 8, "Inflation  27%           8%"},
        {1, 0, 8, 12, "Inflation  23%           12%"},
    };
    for (const InflationCase& c : cases) {
        // The stream is emptied for each case because the inflation line is found by its place,
        // the sixth line of the table.
        fake.serial.sent.clear();
        game.BattlesWon = c.won;
        game.BattlesLost = c.lost;
        StartBattle(1);
        EXPECT_EQ(game.InflationConf, c.conf);
        EXPECT_EQ(game.InflationUnion, c.onion);
        game.ShowForces();
        EXPECT_EQ(Lines().at(5), c.shown);
    }
}

struct MoraleCase {
    float food, salaries;
    float morale;
    std::vector<std::string> lines;
};

TEST_F(EconomyTest, MoraleClassesAtTheirBounds) {
    // The figures fit 1 + 2 * (food / 15000)^2 + (salaries / 15000)^2, where 15000 is this
    // battle's SpendingNorm. 20000 and 10000 give 1 + 3.556 + 0.444 = 5, the lowest FAIR; 0 and
    // 45000 give 1 + 9 = 10, the lowest HIGH. The blank lines around POOR have unequal widths, 34
    // and 39.
    const std::vector<MoraleCase> cases = {
        {30000, 30000, 13, {"\f", std::string(40, ' '), "MORALE IS HIGH", std::string(40, ' ')}},
        {0, 45000, 10, {"\f", std::string(40, ' '), "MORALE IS HIGH", std::string(40, ' ')}},
        {20000, 10000, 5, {"\f", std::string(39, ' '), "MORALE IS FAIR", std::string(39, ' ')}},
        {0, 0, 1, {"\f", std::string(34, ' '), "MORALE IS POOR", std::string(39, ' ')}},
    };
    for (const MoraleCase& c : cases) {
        fake.serial.sent.clear();
        StartBattle(0);
        game.Food = c.food;
        game.Salaries = c.salaries;
        game.ShowMorale();
        EXPECT_EQ(game.Morale, c.morale) << c.food << " " << c.salaries;
        EXPECT_EQ(Lines(), c.lines) << c.food << " " << c.salaries;
    }
    // Just below each bound the lower class holds.
    game.Food = 0;
    // One dollar less in salaries gives about 9.9996. SpendingNorm is still the one fixed by the
    // last StartBattle.
    game.Salaries = 44999;
    EXPECT_LT(game.MoraleFigure(), 10.0f);
    EXPECT_GE(game.MoraleFigure(), 5.0f);
    game.Food = 19999;
    game.Salaries = 10000;
    EXPECT_LT(game.MoraleFigure(), 5.0f);
}

struct JailCase {
    std::vector<std::string> answers;  // the last one is negative
    friend void PrintTo(const JailCase& c, std::ostream* os) {
        for (const std::string& answer : c.answers) *os << '"' << answer << "\" ";
    }
};

class JailTest : public GameTest, public ::testing::WithParamInterface<JailCase> {};

// The same battle's introduction again, every figure as it was, and all three questions anew.
TEST_P(JailTest, NegativeAmountSendsTheCallerBackToTheIntroduction) {
    const std::vector<std::string>& answers = GetParam().answers;
    std::string keys = "\r";
    // After the negative amount the next key read is the first of kSurrenderKeys, a line end for
    // the repeated introduction's pause. The surrender then ends a campaign that would otherwise
    // go on asking.
    for (const std::string& answer : answers) keys += answer + "\r";
    EXPECT_EQ(CampaignWithKeys(keys + kSurrenderKeys), 0);

    const std::string& sent = fake.serial.sent;
    const std::size_t firstPrompt = sent.find(kFoodPrompt);
    const std::string introduction = sent.substr(0, firstPrompt);
    const std::size_t jail = sent.find("GO TO JAIL");
    ASSERT_NE(jail, std::string::npos);
    // The jail's own blank lines are 42 wide, so the first run of 47 after it is the start of the
    // repeated introduction.
    const std::size_t again = sent.find(std::string(47, ' '), jail);
    ASSERT_NE(again, std::string::npos);
    EXPECT_EQ(sent.substr(again, introduction.size()), introduction);

    // The jail follows the negative answer, on the same screen.
    const std::vector<std::string> lines = Lines();
    // The search must end, since the jail text was found in the stream above. The answer stands
    // three lines before it, with two blank lines between.
    std::size_t answerLine = 0;
    while (lines[answerLine].find("GO TO JAIL") == std::string::npos) ++answerLine;
    answerLine -= 3;
    EXPECT_EQ(lines[answerLine].substr(lines[answerLine].size() - answers.back().size()),
              answers.back());
    std::vector<std::string> expected = Spaces({42, 42});
    for (const char* text :
         {"GO TO JAIL", "GO DIRECTLY TO JAIL", "DO NOT PASS GO", "DO NOT COLLECT $200"}) {
        expected.push_back(text);
    }
    for (int i = 0; i < 2; ++i) expected.push_back(std::string(42, ' '));
    for (int i = 0; i < 4; ++i) expected.push_back(std::string(47, ' '));
    expected.push_back("THE BATTLE OF BULL RUN");
    // Thirteen lines are compared: two blank, four of text, two blank, four of the introduction's
    // blank lines and the battle's name.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(answerLine) + 1,
                                       lines.begin() + static_cast<long>(answerLine) + 14),
              expected);

    // No question after the negative one was asked before the jail.
    EXPECT_EQ(CountOf(sent, kFoodPrompt), 2);
    // The second pass asks all three questions, so a prompt is counted twice if the first pass
    // reached it and once if not. With "100" and "-1e999", salaries are asked twice and ammunition
    // once.
    EXPECT_EQ(CountOf(sent, kSalariesPrompt), answers.size() >= 2 ? 2 : 1);
    EXPECT_EQ(CountOf(sent, kAmmunitionPrompt), answers.size() >= 3 ? 2 : 1);
    // The jail must not move on to the next row or add to the totals: the 100 and 200 answered
    // before a negative amount leave SumSpent at 0.
    EXPECT_EQ(game.NextRow, 1u);
    EXPECT_EQ(game.MoneyConf, 81000.0f);
    EXPECT_EQ(game.MoneyUnion, 83300.0f);
    EXPECT_EQ(game.InflationConf, 10.0f);
    EXPECT_EQ(game.SumSpent, 0.0f);
    EXPECT_EQ(game.SumMenConf, 0.0f);
    EXPECT_EQ(game.BattlesWon + game.BattlesLost, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    EachQuestion, JailTest,
    ::testing::Values(JailCase{{"-1"}}, JailCase{{"100", "-1e999"}},
                      JailCase{{"100", "200", "-0.5"}},
                      // A tiny negative amount is tested before it shrinks to zero.
                      JailCase{{"-1e-60"}}),
    [](const auto& info) {
        // The amounts answered, the negative one last.
        std::string name;
        for (const std::string& amount : info.param.answers) {
            name += (name.empty() ? "" : "_then_") + TypedName(amount);
        }
        return name;
    });

struct SpendingCase {
    const char* name;
    std::vector<std::string> amounts;
    int thinkAgains;
    friend void PrintTo(const SpendingCase& c, std::ostream* os) { *os << c.name; }
};

class SpendingTest : public GameTest, public ::testing::WithParamInterface<SpendingCase> {};

// A rejected total asks all three questions again; every case ends on an accepted "0 0 0".
TEST_P(SpendingTest, TotalIsComparedWithTheMoney) {
    const SpendingCase& c = GetParam();
    StartBattle(0);
    std::string keys;
    for (const std::string& amount : c.amounts) keys += amount + "\r";
    fake.serial.Type(keys + (c.thinkAgains > 0 ? "0\r0\r0\r" : ""));
    // Starts as the outcome that is not expected, so the check fails unless AskSpending really
    // returns kAccepted.
    SpendingOutcome outcome = SpendingOutcome::kJail;
    EXPECT_EQ(RunToEnd([&] { outcome = game.AskSpending(); }), -1);
    EXPECT_EQ(outcome, SpendingOutcome::kAccepted);
    EXPECT_EQ(CountOf(fake.serial.sent, "Think Again ! You Don't have that much !"), c.thinkAgains);
    EXPECT_EQ(CountOf(fake.serial.sent, kFoodPrompt), c.thinkAgains + 1);
}

// The money is 81000: a total equal to it is accepted and 81001 is not. 1e39 is too large for a
// float and 1e400 for a double, while 3e38 fits a float but twice that does not; each must count
// as too much.
INSTANTIATE_TEST_SUITE_P(
    Amounts, SpendingTest,
    ::testing::Values(SpendingCase{"Exact", {"40000", "40000", "1000"}, 0},
                      SpendingCase{"OneDollarOver", {"40000", "40000", "1001"}, 1},
                      SpendingCase{"OverInFood", {"81001", "0", "0"}, 1},
                      SpendingCase{"NotANumberIsZero", {"lots", "", " 7e2x"}, 0},
                      SpendingCase{"BeyondSingle", {"1e39", "0", "0"}, 1},
                      SpendingCase{"BeyondDouble", {"0", "1e400", "0"}, 1},
                      SpendingCase{"SumBeyondSingle", {"3e38", "3e38", "0"}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Half a dollar over is enough to be refused. The second round replaces the first instead of
// adding to it, so Food ends as 81000, not 162000.
TEST_F(EconomyTest, ThinkAgainClearsAndAsksFromFood) {
    StartBattle(0);
    fake.serial.Type("81000\r0\r0.5\r81000\r0\r0\r");
    EXPECT_EQ(RunToEnd([&] { game.AskSpending(); }), -1);
    const std::vector<std::string> expected = {
        kFoodPrompt + "81000",
        kSalariesPrompt + "0",
        kAmmunitionPrompt + "0.5",
        "\f",
        "Think Again ! You Don't have that much !",
        std::string(40, ' '),
        kFoodPrompt + "81000",
        kSalariesPrompt + "0",
        kAmmunitionPrompt + "0",
    };
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(game.Food, 81000.0f);
    EXPECT_EQ(game.Ammunition, 0.0f);
}

TEST_F(EconomyTest, PostureLines) {
    // When both sides attack, the line is sent without the blank lines that frame the other two.
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {2, {std::string(39, ' '), "YOU ARE ON THE OFFENSIVE", std::string(39, ' ')}},
        {0, {std::string(39, ' '), "YOU ARE ON THE DEFENSIVE", std::string(39, ' ')}},
        {3, {"BOTH SIDES ARE ON THE OFFENSIVE"}},
    };
    for (const auto& [row, lines] : cases) {
        fake.serial.sent.clear();
        StartBattle(row);
        game.ShowPosture();
        EXPECT_EQ(Lines(), lines) << "row " << row;
    }
}

}  // namespace
}  // namespace marchfield::test
