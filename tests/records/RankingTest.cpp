// The one ranking of finished campaigns: pairs that must come in a given order (wars won and
// lost, surrenders early and late, ties), and the store's hall of fame choosing each caller's best
// and ordering the bests by the same rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/Ranking.h"
#include "records/Store.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

// Checks the ranking twice: first RanksAbove on hand-made pairs, then Store::HallOfFame on rows
// inserted in a mixed order. The pairs fix what decides between two campaigns, and the second test
// shows the same order at work both in picking a caller's best and in sorting the bests. Campaign
// makes the values for the pairs, and Finished makes the rows for the store.
RankedCampaign Campaign(RunEnding ending, int won, int lost, std::int64_t startedAt = 1000,
                        std::int64_t id = 1) {
    // With the default start and id, two campaigns differ just in their ending and battles, so a
    // pair can't be settled by the tie-breaks unless it sets them.
    return {ending, won, lost, startedAt, id};
}

constexpr RunEnding kWon = RunEnding::kWarWon;
constexpr RunEnding kLost = RunEnding::kWarLost;
constexpr RunEnding kQuit = RunEnding::kSurrendered;

TEST(RankingTest, EachPairComesInTheRulesOrder) {
    // Together the pairs give this order: a war won, then more battles won, then a war fought out
    // over a surrender, then fewer losses, an earlier start and a lower id. Losses come after the
    // ending, so a war lost 7-7 beats a surrender at 7-0.
    const struct Case {
        const char* name;
        RankedCampaign above, below;
    } cases[] = {
        {"a war won above a war lost with fewer losses", Campaign(kWon, 8, 6),
         Campaign(kLost, 7, 7)},
        {"a war won above a surrender with no loss", Campaign(kWon, 8, 6), Campaign(kQuit, 7, 0)},
        {"a war won with fewer losses", Campaign(kWon, 8, 1), Campaign(kWon, 8, 2)},
        {"a war fought out above a surrender after one battle", Campaign(kLost, 0, 14),
         Campaign(kQuit, 0, 1)},
        {"a war fought out above a surrender before any battle", Campaign(kLost, 0, 14),
         Campaign(kQuit, 0, 0)},
        {"a war fought out above a late surrender as many battles won", Campaign(kLost, 7, 7),
         Campaign(kQuit, 7, 0)},
        {"more battles won above a war fought out", Campaign(kQuit, 5, 1), Campaign(kLost, 4, 10)},
        {"more battles won between wars lost", Campaign(kLost, 7, 7), Campaign(kLost, 6, 8)},
        {"more battles won between surrenders", Campaign(kQuit, 3, 5), Campaign(kQuit, 2, 0)},
        {"a surrender with fewer losses", Campaign(kQuit, 3, 0), Campaign(kQuit, 3, 2)},
        {"a tie goes to the earlier start", Campaign(kWon, 8, 3, 100, 9),
         Campaign(kWon, 8, 3, 200, 2)},
        {"a tie at the same moment goes to the earlier row", Campaign(kQuit, 0, 0, 100, 4),
         Campaign(kQuit, 0, 0, 100, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked both ways round, since a comparison that answered true to everything would pass
        // the first check alone.
        EXPECT_TRUE(RanksAbove(c.above, c.below));
        EXPECT_FALSE(RanksAbove(c.below, c.above));
    }
    // Equal campaigns don't rank above each other, as a strict ordering for sorting requires.
    EXPECT_FALSE(RanksAbove(Campaign(kWon, 8, 0), Campaign(kWon, 8, 0)));
    // Keeps the rule to one line of an 80-column screen.
    EXPECT_LE(kRankingRule.size(), 79u);
}

// Every row gets the same started text and lasts 600 seconds, so startedAt is what separates ties.
RunRow Finished(const std::string& caller, RunEnding ending, int won, int lost,
                std::int64_t startedAt) {
    RunRow row;
    row.caller = caller;
    row.city = "RICHMOND, VA";
    row.startedAt = startedAt;
    row.started = "2026-05-01T10:00:00+00:00";
    row.ended = true;
    row.endedAt = startedAt + 600;
    row.endedText = row.started;
    row.outcome.ending = ending;
    row.outcome.battlesWon = won;
    row.outcome.battlesLost = lost;
    return row;
}

// A caller's best never moves from a war fought out to a quick surrender, and the bests are
// ranked as the pairs above are.
TEST(RankingTest, TheHallOfFameChoosesAndOrdersTheBestsByTheRule) {
    CurrentFolder folder;
    Store store;
    ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen);
    // "Fought Out" and "fought out " count as one caller despite case and the trailing space.
    // Winner Late goes in before Winner Early, so insertion order can't pass for the earlier
    // start. The 12-0 run that hung up would lead on battles if it were ranked.
    const std::vector<RunRow> rows = {
        Finished("Fought Out", kLost, 0, 14, 100),
        Finished("fought out ", kQuit, 0, 1, 200),
        Finished("Quick Quitter", kQuit, 0, 1, 300),
        Finished("Late Quitter", kQuit, 7, 0, 400),
        Finished("Close Loser", kLost, 7, 7, 500),
        Finished("Winner Late", kWon, 8, 2, 700),
        Finished("Winner Early", kWon, 8, 2, 600),
        Finished("Clean Winner", kWon, 8, 0, 800),
        Finished("Clean Winner", kQuit, 9, 0, 900),
        Finished("Hung Up Hero", RunEnding::kHungUp, 12, 0, 10),
    };
    for (const RunRow& row : rows) ASSERT_TRUE(store.InsertRun(row)) << store.Failure();
    // Room for 20 entries, more than the callers here, so nobody is missing because of the limit.
    const auto fame = store.HallOfFame(20);
    ASSERT_TRUE(fame) << store.Failure();
    std::vector<std::string> order;
    for (const FameEntry& entry : *fame) {
        // One string per entry lets a single comparison cover the name, the best campaign, the
        // count and the order.
        order.push_back(entry.caller + " " + EndingCode(entry.best.ending) + " " +
                        std::to_string(entry.best.battlesWon) + "-" +
                        std::to_string(entry.best.battlesLost) + " of " +
                        std::to_string(entry.campaigns));
    }
    // Clean Winner's best is the war won 8-0, not the surrender at 9-0, yet both count in "of 2".
    // Hung Up Hero has no entry.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "Clean Winner war won 8-0 of 2",
                         "Winner Early war won 8-2 of 1",
                         "Winner Late war won 8-2 of 1",
                         "Close Loser war lost 7-7 of 1",
                         "Late Quitter surrendered 7-0 of 1",
                         "Fought Out war lost 0-14 of 2",
                         "Quick Quitter surrendered 0-1 of 1",
                     }));
}

}  // namespace
}  // namespace marchfield::test
