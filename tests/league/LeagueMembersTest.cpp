/*
 * Runs a small league of test boards and checks how the member list is signed, numbered, passed on
 * and enforced. The hub changes the list, each change taking the next version number, and Send
 * carries the result to a member, whose copy is then compared as text. Some tests hand packets
 * straight to TakePacket instead, to replay an old one or to offer a forged entry. The later tests
 * stand apart from the shared boards: they cover the key file, a store opened only for reading,
 * and a hub put back to an earlier copy of its store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "league/LeagueSupport.h"
#include "league/PacketLines.h"

namespace marchfield::test {
namespace {

using namespace league;

// A hub and two boards that start out strangers: the hub's list holds the hub alone until a test
// adds a member.
class LeagueMembersTest : public ::testing::Test {
  protected:
    // Seeds give each board a fixed key, 1 for the hub, 2 for A and 3 for B, so a test can sign as
    // a board by calling KeyOfSeed with its number. Every board is given the hub's public key from
    // the start, which is what list entries are checked against.
    void SetUp() override {
        const PublicKey hubKey = KeyOfSeed(1).Public();
        hub_ =
            std::make_unique<TestBoard>(Role::kHub, "21:1/100", 1, hubKey, "21:1/100", "The Hub");
        a_ = std::make_unique<TestBoard>(Role::kMember, "21:1/101", 2, hubKey, "21:1/100",
                                         "Board A");
        b_ = std::make_unique<TestBoard>(Role::kMember, "21:1/102", 3, hubKey, "21:1/100",
                                         "Board B");
    }

    // One line for each entry, removed ones included, so that a comparison also catches a wrong
    // version or order. EXPECT is used because ASSERT cannot return from a function with a value;
    // value_or then keeps a failed read from being dereferenced.
    std::string MembersText(TestBoard& board) {
        std::string text;
        const auto members = board.League().Members();
        EXPECT_TRUE(members.has_value());
        for (const Member& member : members.value_or(std::vector<Member>{})) {
            text += member.address.Text() + " " + member.boardName +
                    (member.removed ? " removed" : "") + " v" + std::to_string(member.version) +
                    "\n";
        }
        return text;
    }

    std::unique_ptr<TestBoard> hub_, a_, b_;
    const std::int64_t day_ = 86400;
    // Midnight UTC at the start of 2026-12-31, the date the standings show for a campaign that
    // ended ten seconds later.
    const std::int64_t start_ = 1798675200;
};

TEST_F(LeagueMembersTest, TheHubSignsAddsAndRemovalsAndMembersTakeThem) {
    // The hub's own entry takes version 1, so the first board added gets 2.
    EXPECT_EQ(MembersText(*hub_), "21:1/100 The Hub v1\n");
    const auto added = hub_->League().AddMember(a_->Line(), start_);
    ASSERT_TRUE(added) << hub_->League().Failure();
    EXPECT_EQ(added->version, 2);
    ASSERT_TRUE(hub_->League().AddMember(b_->Line(), start_));
    // The same line again changes nothing.
    EXPECT_EQ(hub_->League().AddMember(b_->Line(), start_)->version, 3);
    EXPECT_EQ(MembersText(*hub_),
              "21:1/100 The Hub v1\n21:1/101 Board A v2\n21:1/102 Board B v3\n");

    Send(*hub_, *a_, start_);
    EXPECT_EQ(MembersText(*a_), MembersText(*hub_));
    // Peers are the boards to exchange with, not the whole list: the hub has its two members and
    // not itself, while A's first peer is the hub.
    const auto peers = hub_->League().Peers();
    ASSERT_EQ(peers->size(), 2u);
    EXPECT_EQ((*peers)[0].peer.address.Text(), "21:1/101");
    EXPECT_EQ(a_->League().Peers()->at(0).peer.key, hub_->Key());

    // A removal that fails uses up no version: the one that succeeds next is signed as v4, right
    // after B's v3.
    EXPECT_FALSE(hub_->League().RemoveMember(*ParseFtnAddress("21:1/199"), start_));
    EXPECT_EQ(hub_->League().Failure(), "league tables in the store: no member at 21:1/199");
    ASSERT_TRUE(hub_->League().RemoveMember(*ParseFtnAddress("21:1/102"), start_ + day_));
    Send(*hub_, *a_, start_ + day_);
    // A removed board stays in the list as an entry with a new version. That is how the removal
    // reaches A, which already held B as v3.
    EXPECT_EQ(MembersText(*a_),
              "21:1/100 The Hub v1\n21:1/101 Board A v2\n21:1/102 Board B removed v4\n");
    EXPECT_EQ(hub_->League().Peers()->size(), 1u);
}

TEST_F(LeagueMembersTest, ARemovedBoardKeepsWhatEndedBeforeItsRemovalAndNothingAfter) {
    ASSERT_TRUE(hub_->League().AddMember(a_->Line(), start_));
    ASSERT_TRUE(hub_->League().AddMember(b_->Line(), start_));
    // Measured against the removal at one day after the start, the first campaign ends before it
    // and the other two, at two and three days, after it.
    b_->Finish("Before", RunEnding::kWarWon, 14, 0, start_ + 10);
    b_->Finish("After", RunEnding::kWarWon, 14, 0, start_ + 2 * day_);
    b_->Finish("Late", RunEnding::kWarLost, 1, 13, start_ + 3 * day_);
    ASSERT_EQ(NumberOwnRecords(b_->League(), start_), 3);
    // The packet is kept so that the same bytes can be offered again after the removal. All three
    // records fit in it, and the hub takes them all while B is still a member.
    const auto packets = PacketsDue(b_->League(), hub_->AsPeer(), start_);
    // A member takes the second record before it hears of the removal...
    EXPECT_EQ(TakePacket(hub_->League(), (*packets)[0].bytes, start_).newRecords, 3);
    Send(*hub_, *a_, start_);
    EXPECT_EQ(HeldOf(*a_, b_->Key()), 3);
    // The time given here is the dividing line: of B's three records only the one that ended at
    // ten seconds remains.
    ASSERT_TRUE(hub_->League().RemoveMember(*ParseFtnAddress("21:1/102"), start_ + day_));
    // ... and drops it with the removal; the hub drops it at once.
    EXPECT_EQ(HeldOf(*hub_, b_->Key()), 1);
    Send(*hub_, *a_, start_ + day_);
    EXPECT_EQ(HeldOf(*a_, b_->Key()), 1);
    EXPECT_EQ(StandingsText(*a_), "1 Before | Board B | 21:1/102 14-0 1 2026-12-31\n");
    // Sent again later, what ended after the removal is refused.
    const TakeResult again = TakePacket(hub_->League(), (*packets)[0].bytes, start_ + day_);
    EXPECT_EQ(again.alreadyHeld, 1);
    EXPECT_EQ(again.refused, 3);  // its packet line and the two records
    EXPECT_EQ(again.refusals.back(),
              "a record from 21:1/102: removed from the league before it ended");
}

TEST_F(LeagueMembersTest, AListNotSignedByTheHubIsRefused) {
    ASSERT_TRUE(hub_->League().AddMember(a_->Line(), start_));
    Send(*hub_, *a_, start_);
    const std::string before = MembersText(*a_);
    // Board A signs an entry adding a board of its own.
    EntryFields entry;
    entry.league = "CWL";
    // A holds versions 1 and 2 only, so 99 is newer than anything it knows and leaves a gap. The
    // same fields signed by the hub are taken further down, so the signature alone decides.
    entry.version = 99;
    entry.address = *ParseFtnAddress("21:1/666");
    entry.key = KeyOfSeed(6).Public();
    entry.since = start_;
    entry.name = "Sock Puppet";
    // Seed 2 is Board A's own key: even the board receiving the packet cannot sign an entry for
    // itself.
    const std::string forged = EntryLine(entry, KeyOfSeed(2));
    TakeResult taken = TakePacket(a_->League(), FirstLine() + "\n" + forged + "\n", start_);
    EXPECT_EQ(taken.refusals,
              std::vector<std::string>{"line 2: a member list entry not signed by the hub"});
    EXPECT_EQ(taken.newMembers, 0);
    EXPECT_EQ(MembersText(*a_), before);
    // The hub's own entry, changed by one byte, is refused too; as signed, it is taken.
    const std::string signedByHub = EntryLine(entry, KeyOfSeed(1));
    // The name stands readable in the line, so one letter can be changed while the signature stays
    // as it was and no longer fits.
    std::string changed = signedByHub;
    changed[changed.find("Sock")] = 's';
    EXPECT_EQ(TakePacket(a_->League(), FirstLine() + "\n" + changed + "\n", start_).refused, 1);
    taken = TakePacket(a_->League(), FirstLine() + "\n" + signedByHub + "\n", start_);
    EXPECT_EQ(taken.newMembers, 1);
    EXPECT_NE(MembersText(*a_).find("21:1/666 Sock Puppet v99"), std::string::npos);
}

TEST_F(LeagueMembersTest, ANewKeyAtAnAddressRemovesTheOldAndOtherLeaguesAreRefused) {
    ASSERT_TRUE(hub_->League().AddMember(a_->Line(), start_));
    MemberLine renewed = a_->Line();
    // Same address and name with another key counts as another member. The one call signs two
    // entries: v3 removes the old key and v4 adds the new one.
    renewed.key = KeyOfSeed(7).Public();
    ASSERT_TRUE(hub_->League().AddMember(renewed, start_ + day_));
    EXPECT_EQ(MembersText(*hub_),
              "21:1/100 The Hub v1\n21:1/101 Board A removed v3\n21:1/101 Board A v4\n");
    MemberLine other = b_->Line();
    other.league = "XYZ";
    EXPECT_FALSE(hub_->League().AddMember(other, start_));
    EXPECT_EQ(hub_->League().Failure(),
              "league tables in the store: the member line is of league XYZ, not CWL");
    // Only the hub may change the list; a member's attempt fails even with a valid line of its own
    // league.
    EXPECT_FALSE(a_->League().AddMember(b_->Line(), start_));
}

TEST(LeagueKeyTest, TheKeyIsMadeOncePrivateAndNeverOverwritten) {
    const std::string folder = MakeFolder();
    const KeyResult made = MakeOrLoadKey(folder);
    ASSERT_EQ(made.status, KeyResult::Status::kMade) << made.failure;
    struct stat status {};
    ASSERT_EQ(::stat((folder + "/league.key").c_str(), &status), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ifstream file(folder + "/league.key");
    const std::string content((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(content.size(), 65u);
    EXPECT_EQ(content.find(KeyText(made.key->Public())),
              std::string::npos);  // the seed, not the public key

    // A second call loads the key instead of making one, and the file is compared byte for byte to
    // show it was not rewritten.
    const KeyResult again = MakeOrLoadKey(folder);
    EXPECT_EQ(again.status, KeyResult::Status::kLoaded);
    EXPECT_EQ(again.key->Public(), made.key->Public());
    std::ifstream reread(folder + "/league.key");
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(reread)), std::istreambuf_iterator<char>()),
        content);

    // A link in its place is not followed, and nothing is written through it.
    const std::string other = MakeFolder();
    std::ofstream(other + "/target") << "sysop's file\n";
    ASSERT_EQ(::symlink((other + "/target").c_str(), (other + "/league.key").c_str()), 0);
    const KeyResult linked = MakeOrLoadKey(other);
    EXPECT_EQ(linked.status, KeyResult::Status::kFailed);
    std::ifstream target(other + "/target");
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(target)), std::istreambuf_iterator<char>()),
        "sysop's file\n");
    // A damaged key is an error, never replaced by a new one.
    std::ofstream(folder + "/league.key") << "not a key\n";
    // MakeOrLoadKey makes a key only where no file exists. LoadKey never makes one, so an empty
    // folder is kMissing there.
    EXPECT_EQ(MakeOrLoadKey(folder).status, KeyResult::Status::kFailed);
    EXPECT_EQ(LoadKey(MakeFolder()).status, KeyResult::Status::kMissing);
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(other);
}

}  // namespace
}  // namespace marchfield::test

namespace marchfield::test {
namespace {

TEST(LeagueReadingTest, AStoreOpenedForReadingMakesNothingAndReadsAnEmptyLeague) {
    const std::string folder = MakeFolder();
    {
        // The block ends this store's life before the file is opened again. No LeagueStore has
        // used it, so the reader below meets a store in which no league was ever set up.
        Store store;
        ASSERT_EQ(store.Open(folder + "/marchfield.db", Store::Mode::kWrite, 1000),
                  Store::OpenResult::kOpen);
    }
    Store store;
    ASSERT_EQ(store.Open(folder + "/marchfield.db", Store::Mode::kReadOnly, 1000),
              Store::OpenResult::kOpen)
        << store.Failure();
    league::Board board;
    board.config.league = "CWL";
    board.config.address = *league::ParseFtnAddress("21:1/101");
    board.config.hub = *league::ParseFtnAddress("21:1/100");
    board.config.hubKey = KeyOfSeed(1).Public();
    board.key = KeyOfSeed(2);
    league::LeagueStore reading(store, board);
    ASSERT_TRUE(reading.OpenForReading()) << reading.Failure();
    EXPECT_TRUE(reading.Standings(-1)->empty());
    EXPECT_TRUE(reading.Holdings()->empty());
    // The hub counts as a peer from the configuration alone, before any member list has arrived,
    // and nothing is owed to it yet.
    EXPECT_EQ(reading.Peers()->size(), 1u);
    EXPECT_EQ(reading.RecordsOwed(league::Peer{board.config.hub, *board.config.hubKey}), 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace marchfield::test

namespace marchfield::test {
namespace {

// A hub restored from an old copy, whose sysop adds a board before its next step, gives the new
// entry a version the members already hold for another board: the hub signs it anew once it
// hears, and every member takes it.
TEST(LeagueRestoredHubTest, AnEntrySignedAgainAfterARestoreReachesEveryMember) {
    const league::PublicKey hubKey = KeyOfSeed(1).Public();
    TestBoard hub(league::Role::kHub, "21:1/100", 1, hubKey, "21:1/100", "The Hub");
    TestBoard a(league::Role::kMember, "21:1/101", 2, hubKey, "21:1/100", "Board A");
    TestBoard b(league::Role::kMember, "21:1/102", 3, hubKey, "21:1/100", "Board B");
    TestBoard c(league::Role::kMember, "21:1/103", 4, hubKey, "21:1/100", "Board C");
    const std::int64_t now = 1798675200;
    ASSERT_TRUE(hub.League().AddMember(a.Line(), now));
    const std::string backup = MakeFolder();
    // The store is closed so that the copy is taken while nothing writes to it. The -wal and -shm
    // files are SQLite's companions to the database and may be gone after closing, so they are
    // copied only if present.
    hub.Close();
    std::filesystem::copy_file(hub.StorePath(), backup + "/marchfield.db");
    for (const char* suffix : {"-wal", "-shm"}) {
        if (std::filesystem::exists(hub.StorePath() + suffix)) {
            std::filesystem::copy_file(hub.StorePath() + suffix,
                                       backup + "/marchfield.db" + suffix);
        }
    }
    hub.Reopen();
    ASSERT_TRUE(hub.League().AddMember(b.Line(), now));  // version 3
    Send(hub, a, now);
    Send(a, hub, now);
    // The hub's folder comes back from the copy; C is added with version 3 again.
    hub.Close();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        // Each file is removed first because copy_file fails on an existing target, and because a
        // newer -wal left beside the older database would not belong to it.
        std::filesystem::remove(hub.StorePath() + suffix);
        if (std::filesystem::exists(backup + "/marchfield.db" + suffix)) {
            std::filesystem::copy_file(backup + "/marchfield.db" + suffix,
                                       hub.StorePath() + suffix);
        }
    }
    hub.Reopen();
    // The restored store knows versions 1 and 2 only, so C gets 3, the number A already holds for
    // B.
    ASSERT_EQ(hub.League().AddMember(c.Line(), now + 60)->version, 3);
    // A sends first in each round, since the hub learns of B's entry and of the clash only from A;
    // its answer then carries the entry signed anew. The growing time makes each round later than
    // the last.
    for (int round = 0; round < 3; ++round) {
        Send(a, hub, now + 120 + round);
        Send(hub, a, now + 120 + round);
    }
    const auto members = a.League().Members();
    ASSERT_TRUE(members.has_value());
    std::string addresses;
    for (const league::Member& member : *members) {
        if (!member.removed) addresses += member.address.Text() + " ";
    }
    // B is back although the restored hub had forgotten it, and C has arrived beside it: neither
    // entry pushed the other out.
    EXPECT_EQ(addresses, "21:1/100 21:1/101 21:1/102 21:1/103 ");
    std::filesystem::remove_all(backup);
}

}  // namespace
}  // namespace marchfield::test
