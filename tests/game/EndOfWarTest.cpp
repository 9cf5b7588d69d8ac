/*
 * Checks how the war ends: by the Confederacy's surrender, by the Union's after eight Confederate
 * victories, or by the count of battles once the table is used up. Each test plays keys or sets
 * the score, then compares the tail of the stream with the lines expected. UnionWins and
 * ConfederacyWins build the closing summary, Joined puts a surrender in front of it, and
 * ExpectEnding adds the door's farewell.
 */
#include <gtest/gtest.h>

#include "game/GameScript.h"

namespace marchfield::test {
namespace {

std::vector<std::string> UnionWins(const std::string& summary) {
    return {std::string(50, ' '), summary,
            std::string(43, ' '), "THE UNION HAS WON THE WAR.",
            std::string(42, ' '), "YOU HAVE FAILED.  BUT THERE'S ALWAYS NEXT TIME !",
            std::string(42, ' ')};
}

std::vector<std::string> ConfederacyWins(const std::string& summary) {
    return {std::string(50, ' '), summary,
            std::string(42, ' '), "THE CONFEDERACY HAS WON THE WAR.!!",
            std::string(42, ' '), "CONSIDER YOURSELF A HERO !",
            std::string(42, ' ')};
}

// first is taken by value, so the shared surrender lines passed in stay unchanged.
std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

const std::vector<std::string> kConfederacySurrenders = {std::string(34, ' '),
                                                         "THE CONFEDERACY HAS SURRENDERED"};
const std::vector<std::string> kUnionSurrenders = {std::string(34, ' '),
                                                   "THE UNION HAS SURRENDERED"};

class EndOfWarTest : public GameTest {
  protected:
    // The last lines of the stream: the line before the end of the war, the end, the closing.
    void ExpectEnding(const std::string& before, const std::vector<std::string>& ending) {
        // Including the line before the ending proves that nothing else was sent between the two,
        // such as a surrender where none is due.
        std::vector<std::string> expected = {before};
        expected.insert(expected.end(), ending.begin(), ending.end());
        for (const std::string& line :
             {std::string(" "), std::string("Closing The Marchfield Door And"),
              std::string(43, ' '),
              std::string("Reloading WILDCAT! Please wait while Pinewood Hollow Reloads")}) {
            expected.push_back(line);
        }
        const std::vector<std::string> lines = Lines();
        // Without this check a short stream would make the subtraction below step back past the
        // first line. It leaves only this function, not the calling test.
        ASSERT_GE(lines.size(), expected.size());
        EXPECT_EQ(
            std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()),
            expected);
    }
};

// Here the game is played from the title on, so the keys also answer its pause and the
// instructions question.
TEST_F(EndOfWarTest, SurrenderAtTheFirstBattle) {
    EXPECT_EQ(PlayWithKeys(OpeningKeys("N", false) + kSurrenderKeys), 0);
    ExpectEnding(
        "What's Your strategy General ? 5",
        Joined(kConfederacySurrenders, UnionWins("YOU HAVE WON 0 BATTLES AND LOST 0 BATTLES.")));
}

TEST_F(EndOfWarTest, SurrenderAfterFiveWinsAndOneLoss) {
    EXPECT_EQ(CampaignWithKeys(CampaignKeys(kFiveWinsOneLoss) + kSurrenderKeys), 0);
    ExpectEnding(
        "What's Your strategy General ? 5",
        Joined(kConfederacySurrenders, UnionWins("YOU HAVE WON 5 BATTLES AND LOST 1 BATTLES.")));
}

// The eighth victory ends the war at once, before the battle joins the totals.
TEST_F(EndOfWarTest, EighthWinEndsTheWarEarly) {
    EXPECT_EQ(CampaignWithKeys(CampaignKeys(kEightWins)), 0);
    ExpectEnding("\f", Joined(kUnionSurrenders,
                              ConfederacyWins("YOU HAVE WON 8 BATTLES AND LOST 0 BATTLES.")));
    float menOfSevenBattles = 0;
    // Only seven rows are summed because the eighth battle ends the war before its men are added.
    // NextRow is 8 all the same, as it already points past the battle being fought.
    for (std::size_t row = 0; row < 7; ++row) menOfSevenBattles += BattleTable[row].ConfStrength;
    EXPECT_EQ(game.SumMenConf, menOfSevenBattles);
    EXPECT_EQ(game.NextRow, 8u);
}

// Seven wins and six defeats before Atlanta, and money enough to win there: the Union's surrender
// is tested before the last battle's summary.
TEST_F(EndOfWarTest, EighthWinInTheLastBattle) {
    // Rows count from 0, so 13 is the fourteenth battle, Atlanta.
    game.NextRow = 13;
    game.BattlesWon = 7;
    game.BattlesLost = 6;
    game.RevenueBase = -1e6f;
    game.SumSpent = 3e6f;
    EXPECT_EQ(CampaignWithKeys(BattleKeys({"500000", "0", "995000", "0.01"})), 0);
    // The orders spend exactly this sum, 500000 + 995000, so a change in how the money is worked
    // out would upset the battle too.
    EXPECT_EQ(game.MoneyConf, 1495000.0f);
    ExpectEnding("\f", Joined(kUnionSurrenders,
                              ConfederacyWins("YOU HAVE WON 8 BATTLES AND LOST 6 BATTLES.")));
    // The total was 0 at the start and stays so, which shows that the last battle was not added.
    EXPECT_EQ(game.SumMenConf, 0.0f);
}

// An even score is a Union victory, and no surrender lines come before the summary. NextRow of 14
// means that the whole table was fought.
TEST_F(EndOfWarTest, SevenWinsAndSevenLossesGoToTheUnion) {
    EXPECT_EQ(CampaignWithKeys(CampaignKeys(kWonAndLostInTurn)), 0);
    ExpectEnding("\f", UnionWins("YOU HAVE WON 7 BATTLES AND LOST 7 BATTLES."));
    EXPECT_EQ(CountOf(fake.serial.sent, "      YOU WIN !"), 7);
    EXPECT_EQ(CountOf(fake.serial.sent, "      YOU LOSE  "), 7);
    EXPECT_EQ(game.NextRow, 14u);
}

// Without a surrender, one win against no loss is a won war; the words stay plural.
TEST_F(EndOfWarTest, OneWinStillSaysBattles) {
    game.BattlesWon = 1;
    // WarSummary is called alone, so the form feed line that ExpectEnding looks for first is put
    // in the stream by hand.
    fake.serial.sent = "\f\r\n\r";
    EXPECT_EQ(RunToEnd([&] { game.WarSummary(); }), 0);
    ExpectEnding("\f", ConfederacyWins("YOU HAVE WON 1 BATTLES AND LOST 0 BATTLES."));
    // One form feed line, seven lines of summary and four of farewell.
    EXPECT_EQ(Lines().size(), 12u);
}

}  // namespace
}  // namespace marchfield::test
