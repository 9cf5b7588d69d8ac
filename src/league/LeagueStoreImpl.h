// The league's tables as the league's own code reaches them: the open connection, the one
// failure text, and the reads and writes the merge, the numbering and the resends share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "league/League.h"
#include "league/PacketLines.h"
#include "league/Sql.h"

namespace marchfield::league {

// A peer's row: what it told this board last, and what this board sent it since.
struct PeerRow {
    PublicKey key{};
    std::string address;
    std::int64_t lastHeard = 0;
    std::int64_t inSerial = 0, inWritten = 0;  // its newest packet taken
    std::int64_t outSerial = 0;                // this board's last packet to it
    std::int64_t contentSerial = 0;            // ... of those, the last with records or entries
    std::int64_t theirAck = 0;                 // this board's newest packet it says it took
    std::int64_t theirList = 0;                // the list version it holds
    std::int64_t listSent = 0;                 // the list version sent to it
    std::int64_t packetsSent = 0;
    // The highest of this board's own records ever sent to it: one numbered since then goes
    // whatever its holdings say, so a number given twice (after a restore) meets its other
    // record there and is numbered anew.
    std::int64_t ownSent = 0;
    bool reported = false;  // a whole report of its holdings was taken
};

struct LeagueStore::Impl {
    Impl(Store& store, Board given)
        : store(store), board(std::move(given)), hubKey(board.HubKey()) {}

    Store& store;
    Board board;
    PublicKey hubKey;
    std::string failure;
    bool busy = false;

    StatementCache statements;
    bool empty = false;  // opened for reading on a store without the league's tables
    // While a packet is taken, each origin's entry is read once (until an entry changes).
    bool cacheMembers = false;
    std::map<std::string, std::optional<Member>, std::less<>> memberCache;

    sqlite3* Db() const { return store.Database(); }
    bool Fail(const std::string& what);
    bool FailSql();  // the connection's own error text
    bool Exec(const char* sql);
    bool Begin();  // one write transaction, taken at once
    bool Commit();
    void Rollback();

    std::string_view OwnKey() const;  // the board's public key as bytes
    std::string_view HubKey() const;
    const PublicKey& OwnPublic() const { return board.key.Public(); }

    std::optional<std::int64_t> State(const char* name);
    bool SetState(const char* name, std::int64_t value);

    // The member list.
    std::optional<std::optional<Member>> MemberOf(std::string_view key);
    std::optional<std::int64_t> ListVersion();
    // Takes an entry the hub signed when it is newer than the one held. *changed: it was.
    bool TakeEntry(const EntryFields& entry, std::string_view line, bool* changed);
    bool SignEntry(const EntryFields& entry);
    // The address text of a key for messages: its entry's address, or the key's first digits.
    std::string Named(std::string_view key);

    // Records.
    // True when the origin's records of that end are taken: the hub's always, a member's while it
    // is on the list, a removed one's that ended before its removal.
    std::optional<bool> Admitted(std::string_view origin, std::int64_t endedAt, std::string* why);
    // Inserts a record not held yet; *inserted false: one of that identity is held already.
    bool InsertRecord(const RecordFields& record, std::string_view line, bool* inserted = nullptr);
    // The held line of (origin, sequence): nullopt on failure, empty when none.
    std::optional<std::string> RecordLineOf(std::string_view origin, std::int64_t sequence);
    bool ReplaceRecord(const RecordFields& record, std::string_view line);
    // The standings kept as records come: each caller's best record and campaigns per origin.
    bool UpdateBest(const RecordFields& record);
    bool RebuildBest(std::string_view origin);
    bool RebuildEveryBest();
    // Moves the origin's up_to past every record now held after it.
    bool AdvanceUpTo(std::string_view origin);
    std::optional<std::int64_t> UpTo(std::string_view origin);
    std::optional<std::int64_t> HighestHeld(std::string_view origin);

    // Peers.
    std::optional<PeerRow> PeerOf(const Peer& peer);         // made when missing
    std::optional<PeerRow> PeerOfKey(std::string_view key);  // nullopt inside: no row
    bool SavePeer(const PeerRow& row);
    std::optional<std::int64_t> Reported(std::string_view peer, std::string_view origin);
    std::optional<std::int64_t> Sent(std::string_view peer, std::string_view origin);
    bool SetReported(std::string_view peer, std::string_view origin, std::int64_t upTo);
    bool SetSent(std::string_view peer, std::string_view origin, std::int64_t sent);

    // What is due: the origins whose records go to a peer, and the sequence after which they
    // are due to it.
    std::optional<std::vector<std::string>> OriginsDue();
    std::optional<std::int64_t> DueAfter(const PeerRow& row, std::string_view origin);
};

inline std::string_view KeyBytes(const PublicKey& key) {
    return std::string_view(reinterpret_cast<const char*>(key.data()), key.size());
}
inline PublicKey KeyOfBytes(std::string_view bytes) {
    PublicKey key{};
    for (std::size_t i = 0; i < key.size() && i < bytes.size(); ++i) {
        key[i] = static_cast<unsigned char>(bytes[i]);
    }
    return key;
}

}  // namespace marchfield::league
