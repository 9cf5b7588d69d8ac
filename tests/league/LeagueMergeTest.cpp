/*
 * Checks that a hub and its members end with the same standings however their records travel:
 * late, twice, out of order, cut short, or after a store is restored from an old copy. A test
 * either plays whole exchanges with Round or builds a packet and hands its bytes to TakePacket
 * itself. A campaign must be finished and then numbered by NumberOwnRecords before PacketsDue or
 * Send can carry it. Time is the number passed in, mostly now_, and not the clock. The last test
 * ranks random campaigns on its own and compares the rows.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "league/LeagueSupport.h"
#include "league/PacketLines.h"
#include "records/Ranking.h"

namespace marchfield::test {
namespace {

using namespace league;

// A hub and two members, each its own folder and store.
class LeagueMergeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const PublicKey hubKey = KeyOfSeed(1).Public();
        hub_ =
            std::make_unique<TestBoard>(Role::kHub, "21:1/100", 1, hubKey, "21:1/100", "The Hub");
        a_ = std::make_unique<TestBoard>(Role::kMember, "21:1/101", 2, hubKey, "21:1/100",
                                         "Board A");
        b_ = std::make_unique<TestBoard>(Role::kMember, "21:1/102", 3, hubKey, "21:1/100",
                                         "Board B");
        ASSERT_TRUE(hub_->League().AddMember(a_->Line(), 100));
        ASSERT_TRUE(hub_->League().AddMember(b_->Line(), 100));
    }

    // One league step on every board with the packets delivered at once; the records sent.
    int Round() {
        // Both members send before the hub does, so what A hands over reaches B in the same round.
        // The other way about, it would need a second round.
        now_ += 60;
        int records = 0;
        for (TestBoard* board : {hub_.get(), a_.get(), b_.get()}) {
            EXPECT_TRUE(NumberOwnRecords(board->League(), now_)) << board->League().Failure();
        }
        for (TestBoard* member : {a_.get(), b_.get()}) {
            last_ = Send(*member, *hub_, now_);
            records += last_.records;
            Debug("to hub");
        }
        for (TestBoard* member : {a_.get(), b_.get()}) {
            last_ = Send(*hub_, *member, now_);
            records += last_.records;
            Debug("from hub");
        }
        return records;
    }

    void Debug(const char* what) {
        if (getenv("LEAGUE_DEBUG") == nullptr) return;
        std::cerr << what << ": " << last_.packets << " packets, " << last_.records << " records, "
                  << last_.newRecords << " new, " << last_.conflicts << " conflicts, "
                  << last_.renumbered << " renumbered\n";
        for (const auto& why : last_.refusals) std::cerr << "  " << why << "\n";
    }

    // Three empty standings also count as converged, so the tests that use this check counts or
    // text beside it.
    bool Converged() {
        const std::string hub = StandingsText(*hub_);
        return hub == StandingsText(*a_) && hub == StandingsText(*b_);
    }

    // Copies a board's store files aside, or back.
    static void CopyStore(TestBoard& board, const std::string& from, const std::string& to) {
        // Closed first, so that nothing writes to the files between one copy and the next.
        board.Close();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const std::string source = from + "/marchfield.db" + suffix;
            // The target goes even when the source has no such file: a -wal left from the newer
            // store could be replayed into the older database. copy_file without options also
            // fails on a target that exists.
            std::filesystem::remove(to + "/marchfield.db" + suffix);
            if (std::filesystem::exists(source)) {
                std::filesystem::copy_file(source, to + "/marchfield.db" + suffix);
            }
        }
        board.Reopen();
    }

    std::unique_ptr<TestBoard> hub_, a_, b_;
    // Overwritten by each delivery in Round, so Debug has to run straight after a Send.
    Delivery last_;
    // Noon UTC on 2026-12-31. The seconds and minutes the first test adds stay within that day, so
    // its standings can be compared with a fixed date.
    std::int64_t now_ = 1798675200;
};

// The hung-up campaign is never sent, so A has two records and not three. The hub leaves out a
// member's own records when it sends, which makes ten in all: 2 + 2 to the hub and 3 to each
// member.
TEST_F(LeagueMergeTest, BoardsConvergeAndThenSendNoRecordAgain) {
    a_->Finish("Ann", RunEnding::kWarWon, 14, 0, now_);
    a_->Finish("ann ", RunEnding::kWarLost, 2, 12, now_ + 1);   // the same caller, worse
    a_->Finish("Hung Up", RunEnding::kHungUp, 1, 0, now_ + 2);  // not a finished campaign
    b_->Finish("Ann", RunEnding::kWarLost, 7, 7, now_ + 3);     // another board's Ann
    b_->Finish("Bob", RunEnding::kSurrendered, 0, 1, now_ + 4);
    hub_->Finish("Cy", RunEnding::kWarWon, 13, 1, now_ + 5);
    EXPECT_EQ(Round(), 2 + 2 + (2 + 1) * 2);  // each member's own, then the others' to each
    EXPECT_TRUE(Converged());
    // "Ann" and "ann " share a row on Board A, as case and the trailing space do not part callers;
    // the row shows the better 14-0 and counts 2 campaigns. Board B's Ann keeps her own row,
    // because the board is part of who a caller is.
    EXPECT_EQ(StandingsText(*hub_),
              "1 Ann | Board A | 21:1/101 14-0 2 2026-12-31\n"
              "2 Cy | The Hub | 21:1/100 13-1 1 2026-12-31\n"
              "3 Ann | Board B | 21:1/102 7-7 1 2026-12-31\n"
              "4 Bob | Board B | 21:1/102 0-1 1 2026-12-31\n");
    for (int round = 0; round < 3; ++round) EXPECT_EQ(Round(), 0);
    EXPECT_TRUE(Converged());
    // Standings kept as records came are the ones drawn from the records alone (a store made
    // before they were kept gets them on its next open).
    const std::string kept = StandingsText(*hub_);
    ASSERT_EQ(sqlite3_exec(hub_->GetStore().Database(), "DROP TABLE league_fame", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    hub_->Reopen();
    EXPECT_EQ(StandingsText(*hub_), kept);
    EXPECT_EQ(hub_->League().Standings(2)->size(), 2u);
}

// Hands over the later of two packets, then the same one again, then the earlier. upTo is the end
// of the unbroken run from 1, so it stays 0 after the first delivery while highest is already 600.
TEST_F(LeagueMergeTest, DuplicatesAreCountedAndGapsFilledInAnyOrder) {
    ASSERT_TRUE(a_->GetStore().UnderWriteLock([&] {
        for (int i = 0; i < 600; ++i) {
            // Won and lost add up to 14 for every i: i = 17 gives 3 won and 11 lost.
            a_->Finish("Caller " + std::to_string(i), RunEnding::kWarLost, i % 14, 14 - i % 14,
                       now_ + i);
        }
        return true;
    }));
    ASSERT_EQ(NumberOwnRecords(a_->League(), now_), 600);
    const auto packets = PacketsDue(a_->League(), hub_->AsPeer(), now_);
    ASSERT_TRUE(packets);
    ASSERT_EQ(packets->size(), 2u);  // at most kRecordsPerPacket a packet
    EXPECT_EQ((*packets)[0].records, 500);
    EXPECT_EQ((*packets)[0].firstSequence, 1);
    EXPECT_EQ((*packets)[1].firstSequence, 501);
    EXPECT_EQ((*packets)[1].lastSequence, 600);
    EXPECT_NE((*packets)[0].name, (*packets)[1].name);

    TakeResult taken = TakePacket(hub_->League(), (*packets)[1].bytes, now_);
    EXPECT_EQ(taken.newRecords, 100);
    auto holdings = hub_->League().Holdings();
    for (const OriginHolding& holding : *holdings) {
        if (holding.origin == a_->Key()) {
            EXPECT_EQ(holding.upTo, 0);
            EXPECT_EQ(holding.highest, 600);
        }
    }
    taken = TakePacket(hub_->League(), (*packets)[1].bytes, now_);
    EXPECT_EQ(taken.newRecords, 0);
    EXPECT_EQ(taken.alreadyHeld, 100);
    // Records 1 to 500 close the gap, and upTo goes from 0 straight to 600 because 501 to 600 were
    // kept while they waited.
    taken = TakePacket(hub_->League(), (*packets)[0].bytes, now_);
    EXPECT_EQ(taken.newRecords, 500);
    holdings = hub_->League().Holdings();
    for (const OriginHolding& holding : *holdings) {
        if (holding.origin == a_->Key()) {
            EXPECT_EQ(holding.upTo, 600);
        }
    }
    EXPECT_EQ(HeldOf(*hub_, a_->Key()), 600);
}

// A packet sent but not answered counts as in flight, so RecordsOwed is 0 although B holds neither
// record. Once B's own packet has shown them missing, the hub sends them again.
TEST_F(LeagueMergeTest, ALostPacketIsMadeUpOnceAndAPacketInFlightIsNotSentAgain) {
    Round();
    a_->Finish("Ann", RunEnding::kWarWon, 14, 0, now_);
    a_->Finish("Abe", RunEnding::kWarWon, 12, 2, now_);
    ASSERT_TRUE(NumberOwnRecords(a_->League(), now_));
    EXPECT_EQ(Send(*a_, *hub_, now_).records, 2);
    // The hub's packet to B is lost on the way.
    EXPECT_EQ(Send(*hub_, *b_, now_, false).records, 2);
    // While B has not answered, nothing is sent again.
    EXPECT_EQ(hub_->League().RecordsOwed(b_->AsPeer()), 0);
    EXPECT_EQ(Send(*hub_, *b_, now_ + 1, false).records, 0);
    int sent = Round();
    EXPECT_EQ(hub_->League().RecordsOwed(b_->AsPeer()), 0);
    // The sum over four rounds is checked, not the round in which the records go again: 0 would
    // mean the loss went unnoticed, 4 that they went twice more.
    for (int round = 0; round < 3; ++round) sent += Round();
    EXPECT_EQ(sent, 2);  // the two, once more, to B alone
    EXPECT_TRUE(Converged());
    EXPECT_EQ(HeldOf(*b_, a_->Key()), 2);
}

TEST_F(LeagueMergeTest, PacketsOutOfOrderAndLateAreTakenAndNothingCountsTwice) {
    Round();
    a_->Finish("Ann", RunEnding::kWarWon, 14, 0, now_);
    ASSERT_TRUE(NumberOwnRecords(a_->League(), now_));
    // With false the packet counts as sent but does not reach the hub. Its bytes stay in the
    // Delivery, to be taken by hand below in the other order.
    const Delivery first = Send(*a_, *hub_, now_, false);
    a_->Finish("Abe", RunEnding::kWarWon, 12, 2, now_);
    ASSERT_TRUE(NumberOwnRecords(a_->League(), now_));
    const Delivery second = Send(*a_, *hub_, now_ + 1, false);
    EXPECT_EQ(first.records, 1);
    EXPECT_EQ(second.records, 1);  // the first is in flight: not again
    EXPECT_EQ(TakePacket(hub_->League(), second.sent[0].bytes, now_).newRecords, 1);
    EXPECT_EQ(TakePacket(hub_->League(), first.sent[0].bytes, now_).newRecords, 1);
    EXPECT_EQ(TakePacket(hub_->League(), first.sent[0].bytes, now_).alreadyHeld, 1);
    for (int round = 0; round < 3; ++round) Round();
    EXPECT_TRUE(Converged());
    EXPECT_EQ(HeldOf(*b_, a_->Key()), 2);
}

// Both lines claim sequence 1 of the same origin and both are signed with A's key, so the
// signature cannot decide between them; the one held first wins.
TEST_F(LeagueMergeTest, AConflictKeepsTheFirstAndSaysSo) {
    RecordFields record;
    record.origin = a_->Key();
    record.league = "CWL";
    record.sequence = 1;
    record.endedAt = now_;
    record.name = "Ann";
    record.won = 14;
    const std::string first = RecordLine(record, KeyOfSeed(2));
    record.name = "Eve";
    const std::string second = RecordLine(record, KeyOfSeed(2));
    EXPECT_EQ(TakePacket(hub_->League(), FirstLine() + "\n" + first + "\n", now_).newRecords, 1);
    // The clashing line stands before the original, which shows that a conflict does not stop the
    // lines after it from being read.
    const TakeResult taken =
        TakePacket(hub_->League(), FirstLine() + "\n" + second + "\n" + first + "\n", now_);
    EXPECT_EQ(taken.conflicts, 1);
    EXPECT_EQ(taken.alreadyHeld, 1);
    EXPECT_EQ(taken.refusals, std::vector<std::string>{
                                  "conflict: record 1 of 21:1/101 already held with other bytes"});
    const auto rows = hub_->League().Standings(-1);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].name, "Ann");
}

// A packet is judged line by line, so a cut costs the line it falls in and spares the two before
// it. The later cases turn on the opening bytes: another version is held, and what is no league
// packet is notLeague.
TEST_F(LeagueMergeTest, ATruncatedPacketGivesItsWholeLinesAndANewerVersionIsHeld) {
    for (const char* name : {"Ann", "Abe", "Amy"})
        a_->Finish(name, RunEnding::kWarWon, 14, 0, now_);
    ASSERT_TRUE(NumberOwnRecords(a_->League(), now_));
    const auto packets = PacketsDue(a_->League(), hub_->AsPeer(), now_);
    const std::string& bytes = (*packets)[0].bytes;
    // Finds the line end before the last record; the cut keeps that line end and the first 39
    // characters after it.
    const std::size_t last = bytes.rfind("\nR ");
    const TakeResult cut = TakePacket(hub_->League(), bytes.substr(0, last + 40), now_);
    EXPECT_TRUE(cut.taken);
    EXPECT_EQ(cut.newRecords, 2);
    EXPECT_EQ(cut.refused, 1);
    ASSERT_EQ(cut.refusals.size(), 1u);
    EXPECT_NE(cut.refusals[0].find("is cut off: the packet is truncated"), std::string::npos);
    // Cut just before its last line end, the last record is not taken either.
    TestBoard other(Role::kHub, "21:1/100", 1, KeyOfSeed(1).Public(), "21:1/100", "The Hub");
    ASSERT_TRUE(other.League().AddMember(a_->Line(), 100));
    // This needs a fresh hub, as hub_ already holds the first two records and would not count them
    // as new.
    EXPECT_EQ(TakePacket(other.League(), bytes.substr(0, bytes.size() - 1), now_).newRecords, 2);

    std::string newer = bytes;
    newer.replace(0, FirstLine().size(), "MARCHFIELD-LEAGUE 2");
    const TakeResult held = TakePacket(hub_->League(), newer, now_);
    EXPECT_TRUE(held.held);
    EXPECT_EQ(held.heldVersion, 2);
    EXPECT_FALSE(held.taken);
    EXPECT_TRUE(TakePacket(hub_->League(), "\x02\x00PKT data", now_).notLeague);
}

// The stranger knows the hub's key and signs its record, but the hub never added its line. It is
// refused twice, once for the packet's sender and once for the record.
TEST_F(LeagueMergeTest, APacketFromABoardNotOnTheListIsRefusedLineByLine) {
    TestBoard stranger(Role::kMember, "99:1/3", 9, KeyOfSeed(1).Public(), "21:1/100", "Stranger");
    stranger.Finish("Mallory", RunEnding::kWarWon, 14, 0, now_);
    ASSERT_TRUE(NumberOwnRecords(stranger.League(), now_));
    const Delivery delivery = Send(stranger, *hub_, now_);
    EXPECT_EQ(delivery.newRecords, 0);
    EXPECT_EQ(delivery.refused, 2);
    const std::string key = KeyText(stranger.Key()).substr(0, 8);
    EXPECT_EQ(delivery.refusals,
              (std::vector<std::string>{
                  "a packet from an unknown board (key " + key + "...), not a member of the league",
                  "a record from an unknown board (key " + key + "...): not on the member list"}));
    EXPECT_EQ(StandingsText(*hub_), "");
}

// Ann is number 1 when the copy is made; Abe and Amy become 2 and 3 later, and are gone from A
// once it is restored. A then gives 2 to Art, which clashes with the Abe the hub holds. The rounds
// bring Abe and Amy back to A, and Art ends as 4.
TEST_F(LeagueMergeTest, AMemberRestoredFromAnOldCopyLosesNothingAndReusesNoNumber) {
    const std::string backup = MakeFolder();
    a_->Finish("Ann", RunEnding::kWarWon, 14, 0, now_);
    Round();
    CopyStore(*a_, a_->Folder(), backup);
    a_->Finish("Abe", RunEnding::kWarLost, 3, 11, now_ + 1);
    Round();
    a_->Finish("Amy", RunEnding::kWarLost, 4, 10, now_ + 2);
    Round();
    ASSERT_TRUE(Converged());
    CopyStore(*a_, backup, a_->Folder());
    a_->Finish("Art", RunEnding::kWarWon, 10, 4, now_ + 3);  // before its next step
    // Its campaign numbered again is sent, refused as a conflict, and numbered anew.
    for (int round = 0; round < 3; ++round) Round();
    EXPECT_TRUE(Converged());
    for (TestBoard* board : {hub_.get(), a_.get(), b_.get()}) {
        // Four held and upTo 4 together mean that 1 to 4 are all there, with no gap and nothing
        // left over from the renumbering.
        EXPECT_EQ(HeldOf(*board, a_->Key()), 4);
        const auto holdings = board->League().Holdings();
        for (const OriginHolding& holding : *holdings) {
            if (holding.origin == a_->Key()) {
                EXPECT_EQ(holding.upTo, 4);
            }
        }
    }
    const std::string standings = StandingsText(*b_);
    for (const char* name : {"Ann", "Abe", "Amy", "Art"}) {
        EXPECT_NE(standings.find(std::string(" ") + name + " |"), std::string::npos) << name;
    }
    EXPECT_EQ(Round(), 0);
    std::filesystem::remove_all(backup);
}

// The hub loses its own Cal, number 2, and gives 2 to Cat as well. The members have to hand Cal
// back before Cat can become 3, and must send Ann and Bob again although the hub had taken them
// before.
TEST_F(LeagueMergeTest, AHubRestoredFromAnOldCopyGetsEverythingBackFromItsMembers) {
    const std::string backup = MakeFolder();
    hub_->Finish("Cy", RunEnding::kWarWon, 14, 0, now_);
    Round();
    CopyStore(*hub_, hub_->Folder(), backup);
    hub_->Finish("Cal", RunEnding::kWarLost, 1, 13, now_ + 1);
    a_->Finish("Ann", RunEnding::kWarWon, 14, 0, now_ + 1);
    b_->Finish("Bob", RunEnding::kWarWon, 11, 3, now_ + 1);
    Round();
    Round();
    ASSERT_TRUE(Converged());
    const std::string before = StandingsText(*a_);
    CopyStore(*hub_, backup, hub_->Folder());
    hub_->Finish("Cat", RunEnding::kSurrendered, 0, 2, now_ + 2);
    for (int round = 0; round < 3; ++round) Round();
    EXPECT_TRUE(Converged());
    for (TestBoard* board : {hub_.get(), a_.get(), b_.get()}) {
        EXPECT_EQ(HeldOf(*board, hub_->Key()), 3);
        EXPECT_EQ(HeldOf(*board, a_->Key()), 1);
        EXPECT_EQ(HeldOf(*board, b_->Key()), 1);
    }
    EXPECT_NE(StandingsText(*a_).find(" Cat |"), std::string::npos);
    EXPECT_NE(before.find(" Cal |"), std::string::npos);
    EXPECT_NE(StandingsText(*hub_).find(" Cal |"), std::string::npos);
    std::filesystem::remove_all(backup);
}

}  // namespace
}  // namespace marchfield::test

namespace marchfield::test {
namespace {

// The standings are read in rank order from the table kept as records come: that order is the
// board's one rule over each caller's best, whatever order the records came in.
TEST(LeagueStandingsTest, TheOrderIsTheBoardsOneRuleOverEachCallersBest) {
    const league::PublicKey hubKey = KeyOfSeed(1).Public();
    TestBoard hub(league::Role::kHub, "21:1/100", 1, hubKey, "21:1/100", "The Hub");
    // A fixed start gives the same campaigns on every run, so a failure can be repeated. The
    // product wraps at 32 bits, as unsigned numbers do, and the upper bits are used because the
    // low ones of such a generator repeat after short cycles.
    std::uint32_t random = 12345;
    const auto next = [&](std::uint32_t below) {
        random = random * 1103515245u + 12345u;
        return (random >> 16) % below;
    };
    struct Campaign {
        std::string caller;
        RunEnding ending;
        int won, lost;
        std::int64_t at;
    };
    std::vector<Campaign> campaigns;
    const RunEnding endings[] = {RunEnding::kWarWon, RunEnding::kWarLost, RunEnding::kSurrendered};
    ASSERT_TRUE(hub.GetStore().UnderWriteLock([&] {
        // The draws below stand inside braces, where evaluation goes from left to right, so a
        // field gets the same draw with any compiler.
        for (int i = 0; i < 300; ++i) {
            // Few figures and few callers, so that ties and callers' second campaigns abound.
            Campaign c{"Caller " + std::to_string(next(60)), endings[next(3)],
                       static_cast<int>(next(4)), static_cast<int>(next(3)),
                       1798675200 + static_cast<std::int64_t>(next(5))};
            hub.Finish(c.caller, c.ending, c.won, c.lost, c.at);
            campaigns.push_back(c);
        }
        return true;
    }));
    ASSERT_EQ(league::NumberOwnRecords(hub.League(), 1798675200), 300);

    // The expected: each caller's best by RanksAbove (sequence for the row), then all ranked.
    std::map<std::string, std::pair<RankedCampaign, int>> best;
    for (std::size_t i = 0; i < campaigns.size(); ++i) {
        const Campaign& c = campaigns[i];
        const RankedCampaign ranked{c.ending, c.won, c.lost, c.at,
                                    static_cast<std::int64_t>(i + 1)};
        // emplace leaves a caller already there untouched and returns that entry with fresh false.
        // The count then goes up in any case, while the best gives way only to a campaign that
        // ranks above it.
        auto [held, fresh] = best.emplace(c.caller, std::make_pair(ranked, 1));
        if (fresh) continue;
        ++held->second.second;
        if (RanksAbove(ranked, held->second.first)) held->second.first = ranked;
    }
    std::vector<std::pair<std::string, std::pair<RankedCampaign, int>>> expected(best.begin(),
                                                                                 best.end());
    // std::sort keeps no order between equals, so this relies on RanksAbove telling any two bests
    // apart, even with equal figures and times.
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return RanksAbove(a.second.first, b.second.first);
    });
    const auto rows = hub.League().Standings(-1);
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("rank " + std::to_string(i + 1));
        EXPECT_EQ((*rows)[i].name, expected[i].first);
        EXPECT_EQ((*rows)[i].campaigns, expected[i].second.second);
        EXPECT_EQ((*rows)[i].won, expected[i].second.first.battlesWon);
        EXPECT_EQ((*rows)[i].lost, expected[i].second.first.battlesLost);
        EXPECT_EQ((*rows)[i].outcome, expected[i].second.first.ending);
    }
    EXPECT_EQ(hub.League().Standings(10)->size(), 10u);
}

}  // namespace
}  // namespace marchfield::test
