// What the league's tests share: a board in a folder of its own, with a real SQLite store opened
// through the store's own path, a key made from a fixed seed, and finished campaigns written as
// the door writes them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "league/League.h"
#include "records/Store.h"

namespace marchfield::test {

inline std::string MakeFolder() {
    char name[] = "/tmp/marchfield-league-XXXXXX";
    const char* made = ::mkdtemp(name);
    return made != nullptr ? made : "";
}

inline league::KeyPair KeyOfSeed(unsigned char seed) {
    std::array<unsigned char, 32> bytes{};
    bytes.fill(seed);
    return league::KeyPair::FromSeed(bytes);
}

// One board: its folder, its store and its league tables.
class TestBoard {
  public:
    TestBoard(league::Role role, const std::string& address, unsigned char seed,
              const league::PublicKey& hubKey, const std::string& hubAddress,
              const std::string& name = "Test Board")
        : folder_(MakeFolder()) {
        board_.config.league = "CWL";
        board_.config.role = role;
        board_.config.address = *league::ParseFtnAddress(address);
        board_.config.hub = *league::ParseFtnAddress(hubAddress);
        if (role == league::Role::kMember) board_.config.hubKey = hubKey;
        board_.config.outbound = folder_ + "/outbound";
        board_.config.inbounds = {folder_ + "/inbound"};
        board_.key = KeyOfSeed(seed);
        board_.boardName = name;
        Reopen();
    }
    ~TestBoard() {
        league_.reset();
        store_.Close();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Opens the store and the league anew (after the file was copied over, for one).
    void Reopen() {
        league_.reset();
        store_.Close();
        ASSERT_EQ(store_.Open(StorePath(), Store::Mode::kWrite, 2000), Store::OpenResult::kOpen)
            << store_.Failure();
        league_ = std::make_unique<league::LeagueStore>(store_, board_);
        ASSERT_TRUE(league_->Open()) << league_->Failure();
    }
    void Close() {
        league_.reset();
        store_.Close();
    }

    // A finished campaign in the runs table, as the door ends one.
    void Finish(const std::string& caller, RunEnding ending, int won, int lost, std::int64_t at) {
        RunRow row;
        row.started = "2026-12-30T20:00:00+00:00";
        row.startedAt = at - 600;
        row.node = "1";
        row.caller = caller;
        row.city = "Town";
        row.dropFileKind = "DOOR.SYS";
        row.lineKind = "stdio";
        row.ended = true;
        row.endedText = "2026-12-30T20:10:00+00:00";
        row.endedAt = at;
        row.outcome.ending = ending;
        row.outcome.battlesWon = won;
        row.outcome.battlesLost = lost;
        ASSERT_TRUE(store_.InsertRun(row).has_value()) << store_.Failure();
    }

    std::string StorePath() const { return folder_ + "/marchfield.db"; }
    const std::string& Folder() const { return folder_; }
    league::LeagueStore& League() { return *league_; }
    Store& GetStore() { return store_; }
    const league::PublicKey& Key() const { return board_.key.Public(); }
    league::Peer AsPeer() const { return league::Peer{board_.config.address, board_.key.Public()}; }
    league::MemberLine Line() const {
        return league::MemberLine{"CWL", board_.config.address, board_.key.Public(),
                                  league::Cp437ToUtf8(board_.boardName)};
    }

  private:
    std::string folder_;
    league::Board board_;
    Store store_;
    std::unique_ptr<league::LeagueStore> league_;
};

// What one board's packets due to another did when taken in.
struct Delivery {
    int packets = 0, records = 0;
    int newRecords = 0, alreadyHeld = 0, refused = 0, conflicts = 0, renumbered = 0;
    std::vector<std::string> refusals;
    std::vector<league::OutgoingPacket> sent;
};

inline void Add(Delivery& delivery, const league::TakeResult& taken) {
    EXPECT_TRUE(taken.taken) << taken.failure;
    delivery.newRecords += taken.newRecords;
    delivery.alreadyHeld += taken.alreadyHeld;
    delivery.refused += taken.refused;
    delivery.conflicts += taken.conflicts;
    delivery.renumbered += taken.renumbered;
    for (const std::string& why : taken.refusals) delivery.refusals.push_back(why);
}

// Writes what `from` owes `to` and, unless the packets are lost, has `to` take them in.
inline Delivery Send(TestBoard& from, TestBoard& to, std::int64_t now, bool deliver = true) {
    Delivery delivery;
    const auto packets = league::PacketsDue(from.League(), to.AsPeer(), now);
    EXPECT_TRUE(packets.has_value()) << from.League().Failure();
    if (!packets) return delivery;
    for (const league::OutgoingPacket& packet : *packets) {
        ++delivery.packets;
        delivery.records += packet.records;
        delivery.sent.push_back(packet);
        if (deliver) Add(delivery, league::TakePacket(to.League(), packet.bytes, now));
    }
    return delivery;
}

inline int HeldOf(TestBoard& board, const league::PublicKey& origin) {
    const auto holdings = board.League().Holdings();
    EXPECT_TRUE(holdings.has_value());
    for (const league::OriginHolding& holding : *holdings) {
        if (holding.origin == origin) return static_cast<int>(holding.records);
    }
    return 0;
}

// The standings as text, one row a line, to compare boards.
inline std::string StandingsText(TestBoard& board) {
    const auto rows = board.League().Standings(-1);
    EXPECT_TRUE(rows.has_value()) << board.League().Failure();
    std::string text;
    for (const league::StandingRow& row : rows.value_or(std::vector<league::StandingRow>{})) {
        text += std::to_string(row.rank) + " " + row.name + " | " + row.board + " | " +
                row.address.Text() + " " + std::to_string(row.won) + "-" +
                std::to_string(row.lost) + " " + std::to_string(row.campaigns) + " " + row.date +
                "\n";
    }
    return text;
}

}  // namespace marchfield::test
