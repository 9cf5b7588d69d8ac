/*
 * Checks that a record counts only with the signature of the board it names as its origin, whoever
 * carries it. SetUp makes one packet of the member's records 1, 2 and 3 and leaves it undelivered,
 * so a test can change a copy of packet_ and hand it to a hub that holds none of them yet. The
 * relay test passes the records on to a third board and compares the lines. A separate test
 * follows odd names from Finish through a packet to the standings.
 */
#include <gtest/gtest.h>

#include "league/LeagueSupport.h"
#include "league/LeagueText.h"
#include "league/PacketLines.h"

namespace marchfield::test {
namespace {

using namespace league;

// A hub and one member whose three records travel in one packet.
class LeagueSignatureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hub_ = std::make_unique<TestBoard>(Role::kHub, "21:1/100", 1, KeyOfSeed(1).Public(),
                                           "21:1/100", "Hub");
        member_ = std::make_unique<TestBoard>(Role::kMember, "21:1/101", 2, KeyOfSeed(1).Public(),
                                              "21:1/100", "Member");
        ASSERT_TRUE(hub_->League().AddMember(member_->Line(), 1000));
        member_->Finish("Ann", RunEnding::kWarWon, 14, 0, 2000);
        member_->Finish("Bob", RunEnding::kWarLost, 3, 11, 2100);
        member_->Finish("Cy", RunEnding::kSurrendered, 1, 2, 2200);
        ASSERT_EQ(NumberOwnRecords(member_->League(), 3000), 3);
        const auto packets = PacketsDue(member_->League(), hub_->AsPeer(), 3000);
        ASSERT_TRUE(packets && packets->size() == 1);
        packet_ = packets->front().bytes;
    }

    std::unique_ptr<TestBoard> hub_, member_;
    std::string packet_;
};

TEST_F(LeagueSignatureTest, OneChangedByteAnywhereInARecordRefusesExactlyThatRecord) {
    // The second record's line.
    std::size_t first = 0;
    // find stops at the line end before a record, so adding 1 puts first on its R, and the second
    // search from there reaches the next record. The line end at end is never changed, as that
    // would join two lines.
    for (int records = 0; records < 2; ++records) first = packet_.find("\nR ", first) + 1;
    const std::size_t end = packet_.find('\n', first);
    ASSERT_NE(end, std::string::npos);
    int changed = 0;
    for (std::size_t at = first; at < end; ++at) {
        std::string bytes = packet_;
        // Flipping the lowest bit changes any byte: R becomes S, and a space becomes an
        // exclamation mark.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        const TakeResult taken = TakePacket(hub_->League(), bytes, 3000);
        ASSERT_TRUE(taken.taken) << taken.failure;
        SCOPED_TRACE("byte " + std::to_string(at - first));
        EXPECT_EQ(taken.refused, 1);
        // The first pass finds the other two records new and later passes find them held, so the
        // sum is what stays at 2.
        EXPECT_EQ(taken.newRecords + taken.alreadyHeld, 2);
        // Sequence 2 turned into 3 meets the number of a record already held, and must still count
        // as refused and not as a conflict.
        EXPECT_EQ(taken.conflicts, 0);
        ++changed;
    }
    EXPECT_GT(changed, 200);
    // Only the first and third were ever taken.
    EXPECT_EQ(HeldOf(*hub_, member_->Key()), 2);
    const auto holdings = hub_->League().Holdings();
    for (const OriginHolding& holding : *holdings) {
        if (holding.origin != member_->Key()) continue;
        EXPECT_EQ(holding.upTo, 1);
        EXPECT_EQ(holding.highest, 3);
    }
    // The packet as sent is then taken whole.
    const TakeResult whole = TakePacket(hub_->League(), packet_, 3000);
    EXPECT_EQ(whole.newRecords, 1);
    EXPECT_EQ(whole.alreadyHeld, 2);
    EXPECT_EQ(HeldOf(*hub_, member_->Key()), 3);
}

TEST_F(LeagueSignatureTest, AChangedRecordSaysWhoseSignatureFailed) {
    std::string bytes = packet_;
    const std::size_t name = bytes.find(" Bob ");
    ASSERT_NE(name, std::string::npos);
    // The origin in the line is untouched, so the refusal can name the board whose signature no
    // longer fits.
    bytes[name + 1] = 'R';  // "Rob"
    const TakeResult taken = TakePacket(hub_->League(), bytes, 3000);
    EXPECT_EQ(taken.refused, 1);
    EXPECT_EQ(taken.refusals, std::vector<std::string>{"bad signature from 21:1/101"});
    EXPECT_EQ(taken.newRecords, 2);
}

TEST_F(LeagueSignatureTest, TheHubRelaysRecordsAsTheirOriginSignedThem) {
    ASSERT_EQ(TakePacket(hub_->League(), packet_, 3000).newRecords, 3);
    TestBoard other(Role::kMember, "21:1/102", 3, KeyOfSeed(1).Public(), "21:1/100", "Other");
    ASSERT_TRUE(hub_->League().AddMember(other.Line(), 1000));
    const Delivery delivery = Send(*hub_, other, 3100);
    EXPECT_EQ(delivery.newRecords, 3);
    // Every record line the hub sent is byte for byte one the member sent.
    for (const OutgoingPacket& packet : delivery.sent) {
        std::size_t at = 0;
        while ((at = packet.bytes.find("\nR ", at)) != std::string::npos) {
            const std::size_t end = packet.bytes.find('\n', at + 1);
            // The piece compared takes in the line ends on both sides, so part of a longer line
            // cannot match.
            EXPECT_NE(packet_.find(packet.bytes.substr(at, end - at + 1)), std::string::npos);
            // The line end that closes this record also opens the next, so the search resumes on
            // it and not after it.
            at = end;
        }
    }
    // A record the hub signed in the member's name is not the member's.
    RecordFields forged;
    forged.origin = member_->Key();
    forged.league = "CWL";
    forged.sequence = 4;
    forged.endedAt = 2300;
    forged.name = "Forger";
    forged.won = 14;
    // Sequence 4 follows the three held, so there is neither a duplicate nor a conflict, and the
    // wrong key alone decides.
    std::string bytes = FirstLine() + "\n" + RecordLine(forged, KeyOfSeed(1)) + "\n";
    const TakeResult taken = TakePacket(other.League(), bytes, 3200);
    EXPECT_EQ(taken.refusals, std::vector<std::string>{"bad signature from 21:1/101"});
    EXPECT_EQ(HeldOf(other, member_->Key()), 3);
}

}  // namespace
}  // namespace marchfield::test

namespace marchfield::test {
namespace {

// Names as the drop files gave them reach every board as UTF-8 of their glyphs, cut to the
// bound on a character's boundary, never as control bytes or invalid UTF-8.
TEST(LeagueNamesTest, HostileDropFileNamesTravelAsTheirGlyphs) {
    const league::PublicKey hubKey = KeyOfSeed(1).Public();
    TestBoard hub(league::Role::kHub, "21:1/100", 1, hubKey, "21:1/100", "Hub");
    TestBoard member(league::Role::kMember, "21:1/101", 2, hubKey, "21:1/100",
                     "Bad\x1b[31m Board\x07");
    ASSERT_TRUE(hub.League().AddMember(member.Line(), 1000));
    const std::vector<std::string> names = {"Eve\x1b]0;owned\x07", "<img src=x onerror=alert(1)>",
                                            std::string(1024, '\xdb'), "\x80\x81\xfe\xff",
                                            "R 1 2 3\r\nR"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Wins fall from 14 to 10, which ranks the callers in the order of names, so row i belongs
        // to names[i].
        member.Finish(names[i], RunEnding::kWarWon, 14 - static_cast<int>(i), 0, 2000);
    }
    ASSERT_EQ(league::NumberOwnRecords(member.League(), 3000), 5);
    EXPECT_EQ(Send(member, hub, 3000).newRecords, 5);
    const auto rows = hub.League().Standings(-1);
    ASSERT_EQ(rows->size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string glyphs = league::Cp437ToUtf8(names[i]);
        // The 1024 block characters take 3 bytes each in UTF-8; the cut at 255 bytes leaves 85
        // whole ones.
        const std::string expected = glyphs.substr(0, i == 2 ? 255 : glyphs.size());
        EXPECT_EQ((*rows)[i].name, expected);
        EXPECT_TRUE(league::ValidUtf8((*rows)[i].name));
        for (const char c : (*rows)[i].name) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    }
    EXPECT_EQ((*rows)[0].board, "Bad\xe2\x86\x90[31m Board\xe2\x80\xa2");
}

}  // namespace
}  // namespace marchfield::test
