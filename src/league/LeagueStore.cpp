// The league's tables in the board's store, and the member list the hub signs.
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "league/LeagueStoreImpl.h"
#include "league/LeagueText.h"

namespace marchfield::league {

namespace {

// Every table of the league is named league_*; the records are kept as the exact lines their
// origin signed, so they can be relayed byte for byte.
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS league_records ("
    " origin BLOB NOT NULL, sequence INTEGER NOT NULL, line BLOB NOT NULL,"
    " ended_at INTEGER NOT NULL, caller BLOB NOT NULL, caller_key BLOB NOT NULL,"
    " outcome TEXT NOT NULL, won INTEGER NOT NULL, lost INTEGER NOT NULL,"
    " PRIMARY KEY (origin, sequence)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS league_fame ("
    " origin BLOB NOT NULL, caller_key BLOB NOT NULL, sequence INTEGER NOT NULL,"
    " campaigns INTEGER NOT NULL, war_won INTEGER NOT NULL, won INTEGER NOT NULL,"
    " fought INTEGER NOT NULL, lost INTEGER NOT NULL, ended_at INTEGER NOT NULL,"
    " PRIMARY KEY (origin, caller_key)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS league_fame_by_rank ON league_fame"
    " (war_won DESC, won DESC, fought DESC, lost, ended_at, origin, sequence);"
    "CREATE TABLE IF NOT EXISTS league_origins ("
    " origin BLOB PRIMARY KEY, up_to INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS league_members ("
    " key BLOB PRIMARY KEY, address TEXT NOT NULL, board BLOB NOT NULL,"
    " version INTEGER NOT NULL, removed INTEGER NOT NULL, since INTEGER NOT NULL,"
    " line BLOB NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS league_own ("
    " run_id INTEGER PRIMARY KEY, sequence INTEGER NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS league_state ("
    " name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS league_peers ("
    " key BLOB PRIMARY KEY, address TEXT NOT NULL, last_heard INTEGER NOT NULL DEFAULT 0,"
    " in_serial INTEGER NOT NULL DEFAULT 0, in_written INTEGER NOT NULL DEFAULT 0,"
    " out_serial INTEGER NOT NULL DEFAULT 0, content_serial INTEGER NOT NULL DEFAULT 0,"
    " their_ack INTEGER NOT NULL DEFAULT 0, their_list INTEGER NOT NULL DEFAULT 0,"
    " list_sent INTEGER NOT NULL DEFAULT 0, packets_sent INTEGER NOT NULL DEFAULT 0,"
    " reported INTEGER NOT NULL DEFAULT 0, own_sent INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS league_peer_origins ("
    " peer BLOB NOT NULL, origin BLOB NOT NULL, reported INTEGER NOT NULL DEFAULT 0,"
    " sent INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (peer, origin)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS league_due_back ("
    " peer BLOB NOT NULL, origin BLOB NOT NULL, sequence INTEGER NOT NULL,"
    " PRIMARY KEY (peer, origin, sequence)) WITHOUT ROWID;";

// The select handed in must list key, address, board, version, removed and since in that order. An
// address text that does not parse becomes a default FtnAddress, not an error.
Member MemberOfRow(const Sql& row) {
    Member member;
    member.key = KeyOfBytes(row.View(0));
    member.address = ParseFtnAddress(row.View(1)).value_or(FtnAddress{});
    member.boardName = row.Bytes(2);
    member.version = row.Integer(3);
    member.removed = row.Integer(4) != 0;
    member.since = row.Integer(5);
    return member;
}

// A code outside the three known ones gives kNotEnded.
RunEnding OutcomeOfCode(std::string_view code) {
    if (code == "won") return RunEnding::kWarWon;
    if (code == "lost") return RunEnding::kWarLost;
    if (code == "surrendered") return RunEnding::kSurrendered;
    return RunEnding::kNotEnded;
}

}  // namespace

// ---- Impl: the shared reads and writes ----

bool LeagueStore::Impl::Fail(const std::string& what) {
    failure = "league tables in the store: " + what;
    // Extended result codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, which is SQLITE_BUSY. The mask lets one comparison cover the extended
    // forms.
    const int code = Db() != nullptr ? (sqlite3_errcode(Db()) & 0xff) : SQLITE_OK;
    busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    // The fixed false lets callers report and return in one expression, as in Done() || FailSql().
    return false;
}

// sqlite3_errmsg describes the connection's latest call, so this has to follow the failed one
// before other SQL runs.
bool LeagueStore::Impl::FailSql() {
    return Fail(Db() != nullptr ? sqlite3_errmsg(Db()) : "the store is not open");
}

bool LeagueStore::Impl::Exec(const char* sql) {
    if (Db() == nullptr) return Fail("the store is not open");
    char* message = nullptr;
    if (sqlite3_exec(Db(), sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    // Copied before the message is freed, because Fail needs the text afterwards. sqlite3_free
    // accepts a null pointer.
    const std::string reason = message != nullptr ? message : sqlite3_errmsg(Db());
    sqlite3_free(message);
    return Fail(reason);
}

// BEGIN IMMEDIATE takes the write lock at the start. A competing writer is met here and not
// halfway through, and the versions read inside the transaction stay true until it ends.
bool LeagueStore::Impl::Begin() {
    store.NewOperation();
    return Exec("BEGIN IMMEDIATE");
}
bool LeagueStore::Impl::Commit() {
    return Exec("COMMIT");
}
void LeagueStore::Impl::Rollback() {
    // Autocommit is 0 while a transaction is open. SQLite rolls back by itself on some errors,
    // such as a full disk, and another ROLLBACK would then fail. sqlite3_exec is called directly,
    // not through Exec, so the earlier failure text stays.
    if (Db() != nullptr && sqlite3_get_autocommit(Db()) == 0) {
        sqlite3_exec(Db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

std::string_view LeagueStore::Impl::OwnKey() const {
    return KeyBytes(board.key.Public());
}
std::string_view LeagueStore::Impl::HubKey() const {
    return KeyBytes(hubKey);
}

// A name that was not set yet reads as 0, so counters need no first row; an empty optional means
// the SQL failed. UpTo, Reported and Sent answer in the same way.
std::optional<std::int64_t> LeagueStore::Impl::State(const char* name) {
    Sql select(statements, Db(), "SELECT value FROM league_state WHERE name = ?1");
    // The comma runs FailSql for its effect on failure and busy, then returns the empty optional.
    if (!select.Prepared()) return FailSql(), std::nullopt;
    select.BindText(1, name);
    const int result = select.Step();
    if (result == SQLITE_ROW) return select.Integer(0);
    if (result != SQLITE_DONE) return FailSql(), std::nullopt;
    return 0;
}

bool LeagueStore::Impl::SetState(const char* name, std::int64_t value) {
    Sql update(statements, Db(),
               "INSERT OR REPLACE INTO league_state (name, value) VALUES (?1, ?2)");
    if (!update.Prepared()) return FailSql();
    update.BindText(1, name).Bind(2, value);
    return update.Done() || FailSql();
}

// The outer optional is empty when the store failed, the inner one when the key is not on the
// list. Callers test them in that order: !held is an error to pass on, !*held is an unknown board.
std::optional<std::optional<Member>> LeagueStore::Impl::MemberOf(std::string_view key) {
    if (cacheMembers) {
        if (const auto held = memberCache.find(key); held != memberCache.end()) return held->second;
    }
    Sql select(statements, Db(),
               "SELECT key, address, board, version, removed, since FROM league_members"
               " WHERE key = ?1");
    if (!select.Prepared()) return FailSql(), std::nullopt;
    select.BindBytes(1, key);
    const int result = select.Step();
    if (result != SQLITE_ROW && result != SQLITE_DONE) return FailSql(), std::nullopt;
    std::optional<Member> member;
    if (result == SQLITE_ROW) member = MemberOfRow(select);
    // Keys that are not on the list are cached too, so asking for one again costs no query.
    // TakeEntry empties the cache before it writes a row.
    if (cacheMembers) memberCache.emplace(std::string(key), member);
    return member;
}

// TakeEntry raises this to the highest version it has stored and does not lower it, so one more
// than this is a version no held entry has.
std::optional<std::int64_t> LeagueStore::Impl::ListVersion() {
    return State("list_version");
}

// Stores an entry that is newer than the one held for its key and brings the dependent tables into
// step. True with changed false means there was nothing new, which is no error. The line is stored
// as given, so it must be the signed text of this entry. Later steps can fail after the row is
// written, so the call belongs inside a transaction.
bool LeagueStore::Impl::TakeEntry(const EntryFields& entry, std::string_view line, bool* changed) {
    *changed = false;
    const auto held = MemberOf(KeyBytes(entry.key));
    if (!held) return false;
    // An equal version is passed over as well, so taking the same entry twice changes nothing:
    // with 5 held, 4 and 5 are skipped and 6 is taken.
    if (*held && (*held)->version >= entry.version) return true;
    memberCache.clear();
    Sql insert(
        Db(),
        "INSERT OR REPLACE INTO league_members (key, address, board, version, removed, since,"
        " line) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert.Prepared()) return FailSql();
    insert.BindBytes(1, KeyBytes(entry.key))
        .BindText(2, entry.address.Text())
        .BindBytes(3, entry.name)
        .Bind(4, entry.version)
        .Bind(5, entry.removed ? 1 : 0)
        .Bind(6, entry.since)
        .BindBytes(7, line);
    if (!insert.Done()) return FailSql();
    const auto version = ListVersion();
    if (!version) return false;
    // Entries may come out of order, so the version is raised and not simply set: with the list at
    // 9, another board's entry of version 7 leaves it at 9.
    if (entry.version > *version && !SetState("list_version", entry.version)) return false;
    // A removed board keeps in the standings what ended before its removal, nothing after.
    if (entry.removed && KeyBytes(entry.key) != HubKey()) {
        Sql drop(statements, Db(),
                 "DELETE FROM league_records WHERE origin = ?1 AND ended_at >= ?2");
        if (!drop.Prepared()) return FailSql();
        drop.BindBytes(1, KeyBytes(entry.key)).Bind(2, entry.since);
        if (!drop.Done()) return FailSql();
        // up_to may now point past records that are gone, and a standing may rest on one of them.
        // The reset to 0 is needed because AdvanceUpTo moves forward from the stored value; with
        // record 1 alone left, it ends at 1.
        if (sqlite3_changes(Db()) > 0) {
            // The run of whole records is counted again from the first.
            Sql reset(statements, Db(), "UPDATE league_origins SET up_to = 0 WHERE origin = ?1");
            if (!reset.Prepared()) return FailSql();
            reset.BindBytes(1, KeyBytes(entry.key));
            if (!reset.Done()) return FailSql();
            if (!AdvanceUpTo(KeyBytes(entry.key)) || !RebuildBest(KeyBytes(entry.key)))
                return false;
        }
    }
    *changed = true;
    // A hub restored from an old copy may have signed a new entry with a version the list had
    // already given another board's: once that other entry comes back, the hub's own is signed
    // anew after the highest version, or the members that hold the other would never take it.
    if (board.config.role == Role::kHub) {
        // Gathered before signing, because SignEntry leads back into TakeEntry, which writes to
        // the table this select reads.
        std::vector<std::string> same;
        {
            Sql select(statements, Db(),
                       "SELECT key FROM league_members WHERE version = ?1 AND key != ?2");
            if (!select.Prepared()) return FailSql();
            select.Bind(1, entry.version).BindBytes(2, KeyBytes(entry.key));
            while (select.Step() == SQLITE_ROW) same.push_back(select.Bytes(0));
        }
        for (const std::string& key : same) {
            const auto other = MemberOf(key);
            // Read again in each round, since the previous SignEntry raised it: with the list at
            // 12 and two entries to sign again, they get 13 and 14.
            const auto version = ListVersion();
            if (!other || !*other || !version) return false;
            EntryFields again;
            again.league = board.config.league;
            again.version = *version + 1;
            again.address = (*other)->address;
            again.key = (*other)->key;
            again.removed = (*other)->removed;
            again.since = (*other)->since;
            again.name = (*other)->boardName;
            // This re-enters TakeEntry one level deep: the new version is above the highest, so no
            // other entry shares it and the inner call finds nothing to sign again.
            if (!SignEntry(again)) return false;
        }
    }
    return true;
}

// Goes through TakeEntry, so an entry signed here gets the same version check and clean-up of
// records. The callers in this file pick a version above the list's, so changed is not passed on.
bool LeagueStore::Impl::SignEntry(const EntryFields& entry) {
    const std::string line = EntryLine(entry, board.key);
    bool changed = false;
    return TakeEntry(entry, line, &changed);
}

// Its own key and the hub's are answered from the configuration, which works without a member
// list. A key that is not found, or whose lookup failed, is shown by its first 4 bytes, which make
// 8 hexadecimal digits.
std::string LeagueStore::Impl::Named(std::string_view key) {
    if (key == OwnKey()) return board.config.address.Text();
    if (key == HubKey()) return board.config.hub.Text();
    const auto member = MemberOf(key);
    if (member && *member) return (*member)->address.Text();
    return "an unknown board (key " +
           HexText(reinterpret_cast<const unsigned char*>(key.data()),
                   std::min<std::size_t>(key.size(), 4)) +
           "...)";
}

// An empty result means the store failed; false is a refusal with its reason in why. The hub and
// the board itself need no entry on the list, so their records do not wait for one.
std::optional<bool> LeagueStore::Impl::Admitted(std::string_view origin, std::int64_t endedAt,
                                                std::string* why) {
    if (origin == HubKey() || origin == OwnKey()) return true;
    const auto member = MemberOf(origin);
    if (!member) return std::nullopt;
    if (!*member) {
        *why = "not on the member list";
        return false;
    }
    // With since at 200, a record that ended at 199 is still admitted and one that ended at 200 is
    // refused.
    if ((*member)->removed && endedAt >= (*member)->since) {
        *why = "removed from the league before it ended";
        return false;
    }
    return true;
}

// The pointer decides what a duplicate means: with one, it is a normal result reported as false;
// with nullptr, it is a failure. The standings are updated for a fresh row alone, so a record
// delivered twice counts as one campaign.
bool LeagueStore::Impl::InsertRecord(const RecordFields& record, std::string_view line,
                                     bool* inserted) {
    Sql insert(statements, Db(),
               "INSERT INTO league_records (origin, sequence, line, ended_at, caller, caller_key,"
               " outcome, won, lost) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
               " ON CONFLICT (origin, sequence) DO NOTHING");
    if (!insert.Prepared()) return FailSql();
    insert.BindBytes(1, KeyBytes(record.origin))
        .Bind(2, record.sequence)
        .BindBytes(3, line)
        .Bind(4, record.endedAt)
        .BindBytes(5, record.name)
        .BindBytes(6, CallerKey(record.name))
        .BindText(7, OutcomeCode(record.outcome))
        .Bind(8, record.won)
        .Bind(9, record.lost);
    if (!insert.Done()) return FailSql();
    // DO NOTHING lets the statement succeed without a new row, so the change count is what tells a
    // new record (1) from one already held (0).
    const bool fresh = sqlite3_changes(Db()) > 0;
    if (inserted != nullptr) *inserted = fresh;
    if (!fresh) {
        return inserted != nullptr ||
               Fail("record " + std::to_string(record.sequence) + " is held already");
    }
    return UpdateBest(record);
}

// InsertRecord counts the campaign again although the old record was counted already, and the
// standing may still show the old figures. RebuildBest must therefore come last: for the same
// caller, 3 campaigns become 4 at the insert and 3 again after it.
bool LeagueStore::Impl::ReplaceRecord(const RecordFields& record, std::string_view line) {
    Sql drop(statements, Db(), "DELETE FROM league_records WHERE origin = ?1 AND sequence = ?2");
    if (!drop.Prepared()) return FailSql();
    drop.BindBytes(1, KeyBytes(record.origin)).Bind(2, record.sequence);
    if (!drop.Done()) return FailSql();
    return InsertRecord(record, line) && RebuildBest(KeyBytes(record.origin));
}

// An empty optional is a failed read, and an empty string means the record is not held.
std::optional<std::string> LeagueStore::Impl::RecordLineOf(std::string_view origin,
                                                           std::int64_t sequence) {
    Sql select(statements, Db(),
               "SELECT line FROM league_records WHERE origin = ?1 AND sequence = ?2");
    if (!select.Prepared()) return FailSql(), std::nullopt;
    select.BindBytes(1, origin).Bind(2, sequence);
    const int result = select.Step();
    if (result == SQLITE_ROW) return select.Bytes(0);
    if (result != SQLITE_DONE) return FailSql(), std::nullopt;
    return std::string();
}

// The end of the unbroken run of sequences from 1, as AdvanceUpTo last stored it. With 1, 2, 3 and
// 6 held this is 3, while HighestHeld gives 6.
std::optional<std::int64_t> LeagueStore::Impl::UpTo(std::string_view origin) {
    Sql select(statements, Db(), "SELECT up_to FROM league_origins WHERE origin = ?1");
    if (!select.Prepared()) return FailSql(), std::nullopt;
    select.BindBytes(1, origin);
    const int result = select.Step();
    if (result == SQLITE_ROW) return select.Integer(0);
    if (result != SQLITE_DONE) return FailSql(), std::nullopt;
    return 0;
}

std::optional<std::int64_t> LeagueStore::Impl::HighestHeld(std::string_view origin) {
    Sql select(statements, Db(),
               "SELECT coalesce(max(sequence), 0) FROM league_records WHERE origin = ?1");
    if (!select.Prepared()) return FailSql(), std::nullopt;
    select.BindBytes(1, origin);
    if (select.Step() != SQLITE_ROW) return FailSql(), std::nullopt;
    return select.Integer(0);
}

// Moves up_to over the records that follow it without a gap: with 4 stored and 5, 6 and 8 held, it
// stops at 6. It does not go back, so after a deletion the stored value has to be lowered first,
// as TakeEntry does.
bool LeagueStore::Impl::AdvanceUpTo(std::string_view origin) {
    const auto upTo = UpTo(origin);
    if (!upTo) return false;
    std::int64_t next = *upTo;
    Sql select(statements, Db(),
               "SELECT sequence FROM league_records WHERE origin = ?1 AND sequence > ?2"
               " ORDER BY sequence");
    if (!select.Prepared()) return FailSql();
    select.BindBytes(1, origin).Bind(2, next);
    int result;
    while ((result = select.Step()) == SQLITE_ROW && select.Integer(0) == next + 1) ++next;
    // Stopping at a gap leaves SQLITE_ROW and running out of records leaves SQLITE_DONE; both are
    // normal ends.
    if (result != SQLITE_ROW && result != SQLITE_DONE) return FailSql();
    // Written even when the number did not move. The row is what makes an origin appear in
    // Holdings.
    Sql update(statements, Db(),
               "INSERT OR REPLACE INTO league_origins (origin, up_to) VALUES (?1, ?2)");
    if (!update.Prepared()) return FailSql();
    update.BindBytes(1, origin).Bind(2, next);
    return update.Done() || FailSql();
}

namespace {
// One list serves reading and writing. PeerOfRow counts its columns from 0 and SavePeer its
// parameters from 1, so in_serial is 3 in the one and 4 in the other; a change here has to be made
// in both.
constexpr const char* kPeerColumns =
    "key, address, last_heard, in_serial, in_written, out_serial, content_serial, their_ack,"
    " their_list, list_sent, packets_sent, reported, own_sent";

PeerRow PeerOfRow(const Sql& row) {
    PeerRow peer;
    peer.key = KeyOfBytes(row.View(0));
    peer.address = row.Bytes(1);
    peer.lastHeard = row.Integer(2);
    peer.inSerial = row.Integer(3);
    peer.inWritten = row.Integer(4);
    peer.outSerial = row.Integer(5);
    peer.contentSerial = row.Integer(6);
    peer.theirAck = row.Integer(7);
    peer.theirList = row.Integer(8);
    peer.listSent = row.Integer(9);
    peer.packetsSent = row.Integer(10);
    peer.reported = row.Integer(11) != 0;
    peer.ownSent = row.Integer(12);
    return peer;
}
}  // namespace

// A peer without a row comes back as a fresh PeerRow with its key set and its address left for
// PeerOf to fill in. Nothing is stored until SavePeer.
std::optional<PeerRow> LeagueStore::Impl::PeerOfKey(std::string_view key) {
    const std::string sql =
        std::string("SELECT ") + kPeerColumns + " FROM league_peers WHERE key = ?1";
    Sql select(statements, Db(), sql.c_str());
    if (!select.Prepared()) return FailSql(), std::nullopt;
    select.BindBytes(1, key);
    const int result = select.Step();
    if (result == SQLITE_ROW) return PeerOfRow(select);
    if (result != SQLITE_DONE) return FailSql(), std::nullopt;
    PeerRow fresh;
    fresh.key = KeyOfBytes(key);
    return fresh;
}

std::optional<PeerRow> LeagueStore::Impl::PeerOf(const Peer& peer) {
    auto row = PeerOfKey(KeyBytes(peer.key));
    // An address already stored is kept; the peer's is used just where the row has none.
    if (row && row->address.empty()) row->address = peer.address.Text();
    return row;
}

// Writes the whole row, so the row passed in should come from PeerOf or PeerOfKey with some fields
// changed. One built from nothing would overwrite the stored counters.
bool LeagueStore::Impl::SavePeer(const PeerRow& row) {
    const std::string sql = std::string("INSERT OR REPLACE INTO league_peers (") + kPeerColumns +
                            ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
    Sql insert(statements, Db(), sql.c_str());
    if (!insert.Prepared()) return FailSql();
    insert.BindBytes(1, KeyBytes(row.key))
        .BindText(2, row.address)
        .Bind(3, row.lastHeard)
        .Bind(4, row.inSerial)
        .Bind(5, row.inWritten)
        .Bind(6, row.outSerial)
        .Bind(7, row.contentSerial)
        .Bind(8, row.theirAck)
        .Bind(9, row.theirList)
        .Bind(10, row.listSent)
        .Bind(11, row.packetsSent)
        .Bind(12, row.reported ? 1 : 0)
        .Bind(13, row.ownSent);
    return insert.Done() || FailSql();
}

std::optional<std::int64_t> LeagueStore::Impl::Reported(std::string_view peer,
                                                        std::string_view origin) {
    Sql select(statements, Db(),
               "SELECT reported FROM league_peer_origins WHERE peer = ?1 AND origin = ?2");
    if (!select.Prepared()) return FailSql(), std::nullopt;
    select.BindBytes(1, peer).BindBytes(2, origin);
    const int result = select.Step();
    if (result == SQLITE_ROW) return select.Integer(0);
    if (result != SQLITE_DONE) return FailSql(), std::nullopt;
    return 0;
}

std::optional<std::int64_t> LeagueStore::Impl::Sent(std::string_view peer,
                                                    std::string_view origin) {
    Sql select(statements, Db(),
               "SELECT sent FROM league_peer_origins WHERE peer = ?1 AND origin = ?2");
    if (!select.Prepared()) return FailSql(), std::nullopt;
    select.BindBytes(1, peer).BindBytes(2, origin);
    const int result = select.Step();
    if (result == SQLITE_ROW) return select.Integer(0);
    if (result != SQLITE_DONE) return FailSql(), std::nullopt;
    return 0;
}

bool LeagueStore::Impl::SetReported(std::string_view peer, std::string_view origin,
                                    std::int64_t upTo) {
    // The upsert changes reported and leaves sent alone. INSERT OR REPLACE would delete the old
    // row and put sent back to its default of 0. SetSent keeps reported in the same way.
    Sql upsert(statements, Db(),
               "INSERT INTO league_peer_origins (peer, origin, reported) VALUES (?1, ?2, ?3)"
               " ON CONFLICT (peer, origin) DO UPDATE SET reported = excluded.reported");
    if (!upsert.Prepared()) return FailSql();
    upsert.BindBytes(1, peer).BindBytes(2, origin).Bind(3, upTo);
    return upsert.Done() || FailSql();
}

bool LeagueStore::Impl::SetSent(std::string_view peer, std::string_view origin, std::int64_t sent) {
    Sql upsert(statements, Db(),
               "INSERT INTO league_peer_origins (peer, origin, sent) VALUES (?1, ?2, ?3)"
               " ON CONFLICT (peer, origin) DO UPDATE SET sent = excluded.sent");
    if (!upsert.Prepared()) return FailSql();
    upsert.BindBytes(1, peer).BindBytes(2, origin).Bind(3, sent);
    return upsert.Done() || FailSql();
}

// ---- LeagueStore ----

LeagueStore::LeagueStore(Store& store, Board board)
    : impl_(std::make_unique<Impl>(store, std::move(board))) {}
// The cached statements go before the store's connection is closed.
LeagueStore::~LeagueStore() = default;

const std::string& LeagueStore::Failure() const {
    return impl_->failure;
}
bool LeagueStore::Busy() const {
    return impl_->busy;
}
const Board& LeagueStore::GetBoard() const {
    return impl_->board;
}
LeagueStore::Impl& LeagueStore::Internals() {
    return *impl_;
}

namespace {
// The tables and indexes kCreateTables makes.
constexpr int kLeagueSchemaEntries = 10;
}  // namespace

bool LeagueStore::Open() {
    Impl& d = *impl_;
    if (d.Db() == nullptr) return d.Fail("the store is not open");
    d.store.NewOperation();
    // A year of a busy league is tens of megabytes of records taken in across fifty origins at
    // once: a larger page cache than a door's keeps their pages at hand (well within the step's
    // memory).
    if (!d.Exec("PRAGMA cache_size = -16384")) return false;
    // A store that has the league's tables, and (on the hub) its own entry as it stands, is
    // opened without taking the write lock: a printout of the standings waits for no step.
    Sql present(d.Db(),
                "SELECT count(*) FROM sqlite_schema WHERE name IN ('league_records',"
                " 'league_fame', 'league_fame_by_rank',"
                " 'league_origins', 'league_members', 'league_own', 'league_state',"
                " 'league_peers', 'league_peer_origins', 'league_due_back')");
    if (!present.Prepared() || present.Step() != SQLITE_ROW) return d.FailSql();
    // The names asked for are nine tables and one index. With fewer than 10 present, the CREATE
    // statements below add what is absent and leave the rest alone.
    const bool made = present.Integer(0) == kLeagueSchemaEntries;
    // A select left standing on its row would keep its read transaction open through the rest of
    // Open.
    present.Reset();
    // Converted and cut just as it is stored, because ownEntryStands compares it with the stored
    // name. A long name left uncut would differ at each opening, and the hub would sign a new
    // entry every time. A board without a name goes by its address.
    const std::string name = Cp437ToUtf8(d.board.boardName);
    const std::string shown(
        CutUtf8(name.empty() ? d.board.config.address.Text() : name, kNameBytesAtMost));
    // Empty means the store failed, and false that the hub's entry is absent, removed, or
    // different in address or name. A member signs no entry, so it gets true.
    const auto ownEntryStands = [&]() -> std::optional<bool> {
        if (d.board.config.role != Role::kHub) return true;
        const auto own = d.MemberOf(d.OwnKey());
        if (!own) return std::nullopt;
        return *own && !(*own)->removed && (*own)->address == d.board.config.address &&
               (*own)->boardName == shown;
    };
    if (made) {
        const auto stands = ownEntryStands();
        if (!stands) return false;
        if (*stands) return true;
    }
    if (!d.Begin()) return false;
    // The tables, the rebuilt standings and the hub's entry share one transaction, so a failure in
    // one step leaves none of them behind.
    bool good = d.Exec(kCreateTables) && d.RebuildEveryBest();
    // The hub is on its own list, so every member learns its name and address from it.
    if (good) {
        // Asked again under the write lock: another process may have signed the entry since the
        // first look, or the tables were not there to ask.
        const auto stands = ownEntryStands();
        good = stands.has_value();
        if (good && !*stands) {
            const auto own = d.MemberOf(d.OwnKey());
            const auto version = d.ListVersion();
            good = own.has_value() && version.has_value();
            if (good) {
                EntryFields entry;
                entry.league = d.board.config.league;
                // One above the highest version, so TakeEntry sees it as newer than the entry
                // held.
                entry.version = *version + 1;
                entry.address = d.board.config.address;
                entry.key = d.OwnPublic();
                // A hub that changed its name or address keeps the since it had; its first entry
                // gets 0.
                entry.since = *own ? (*own)->since : 0;
                entry.name = shown;
                good = d.SignEntry(entry);
            }
        }
    }
    if (!good) {
        d.Rollback();
        return false;
    }
    return d.Commit();
}

// Creates nothing. Without the league_records table it sets empty, and Members, Holdings,
// Standings and Peers then answer without reading the league's tables.
bool LeagueStore::OpenForReading() {
    Impl& d = *impl_;
    if (d.Db() == nullptr) return d.Fail("the store is not open");
    d.store.NewOperation();
    Sql select(
        d.Db(),
        "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'league_records'");
    if (!select.Prepared() || select.Step() != SQLITE_ROW) return d.FailSql();
    d.empty = select.Integer(0) == 0;
    return true;
}

// Adds a board or updates its entry, and returns the entry as it stands afterwards. The checks on
// role, league, key and address come before Begin, so a refused line takes no write lock.
std::optional<Member> LeagueStore::AddMember(const MemberLine& line, std::int64_t now) {
    Impl& d = *impl_;
    if (d.board.config.role != Role::kHub) return d.Fail("only the hub adds members"), std::nullopt;
    if (!SameLetters(line.league, d.board.config.league)) {
        d.Fail("the member line is of league " + line.league + ", not " + d.board.config.league);
        return std::nullopt;
    }
    if (KeyBytes(line.key) == d.OwnKey()) {
        d.Fail("the member line holds the hub's own key");
        return std::nullopt;
    }
    if (line.address == d.board.config.address) {
        d.Fail("the member line holds the hub's own address " + line.address.Text());
        return std::nullopt;
    }
    if (!d.Begin()) return std::nullopt;
    // Undoes the transaction but leaves failure as the failing call set it.
    const auto fail = [&]() -> std::optional<Member> {
        d.Rollback();
        return std::nullopt;
    };
    const auto held = d.MemberOf(KeyBytes(line.key));
    if (!held) return fail();
    // Cut before the comparison below, since the name held was cut to the same length when it was
    // stored.
    const std::string name = std::string(CutUtf8(line.boardName, kNameBytesAtMost));
    // Adding the same board again returns the held entry and signs nothing, so the list version
    // stays where it is.
    if (*held && !(*held)->removed && (*held)->address == line.address &&
        (*held)->boardName == name) {
        d.Rollback();
        return **held;
    }
    auto version = d.ListVersion();
    if (!version) return fail();
    // Another board at this address is replaced: its key is removed from now on.
    {
        // Boards that were at this address earlier and are already removed are left out, so they
        // are not signed as removed a second time with a later since.
        Sql others(d.Db(),
                   "SELECT key, since FROM league_members WHERE address = ?1 AND removed = 0"
                   " AND key != ?2");
        if (!others.Prepared()) return d.FailSql(), fail();
        others.BindText(1, line.address.Text()).BindBytes(2, KeyBytes(line.key));
        std::vector<std::string> replaced;
        while (others.Step() == SQLITE_ROW) replaced.push_back(others.Bytes(0));
        for (const std::string& key : replaced) {
            const auto old = d.MemberOf(key);
            if (!old || !*old) return fail();
            EntryFields removal;
            removal.league = d.board.config.league;
            // A removal takes a version of its own. With the list at 7 and one board replaced, the
            // removal is 8 and the new entry below is 9.
            removal.version = ++*version;
            removal.address = (*old)->address;
            removal.key = (*old)->key;
            removal.removed = true;
            removal.since = now;
            removal.name = (*old)->boardName;
            if (!d.SignEntry(removal)) return fail();
        }
    }
    EntryFields entry;
    entry.league = d.board.config.league;
    entry.version = *version + 1;
    entry.address = line.address;
    entry.key = line.key;
    entry.since = now;
    entry.name = name;
    // A COMMIT refused with SQLITE_BUSY leaves the transaction open, so this path has to roll back
    // as well.
    if (!d.SignEntry(entry) || !d.Commit()) return fail();
    Member member;
    member.key = entry.key;
    member.address = entry.address;
    member.boardName = entry.name;
    member.version = entry.version;
    member.since = entry.since;
    return member;
}

// Takes off the list whoever holds the address now. The entry is signed again with removed set,
// not deleted, so the removal has a version and a signed line like other entries. The hub's own
// key is left out of the search, so it cannot remove itself.
bool LeagueStore::RemoveMember(const FtnAddress& address, std::int64_t now) {
    Impl& d = *impl_;
    if (d.board.config.role != Role::kHub) return d.Fail("only the hub removes members");
    if (!d.Begin()) return false;
    Sql select(d.Db(),
               "SELECT key, address, board, version, removed, since FROM league_members"
               " WHERE address = ?1 AND removed = 0 AND key != ?2");
    if (!select.Prepared()) return d.FailSql(), d.Rollback(), false;
    select.BindText(1, address.Text()).BindBytes(2, d.OwnKey());
    // The rows are copied out first, because signing a removal writes to the table they are read
    // from.
    std::vector<Member> found;
    while (select.Step() == SQLITE_ROW) found.push_back(MemberOfRow(select));
    if (found.empty()) {
        d.Rollback();
        return d.Fail("no member at " + address.Text());
    }
    auto version = d.ListVersion();
    if (!version) return d.Rollback(), false;
    for (const Member& member : found) {
        EntryFields removal;
        removal.league = d.board.config.league;
        // Counted along here; SignEntry stores the same number as list_version, so the two stay
        // equal through the loop.
        removal.version = ++*version;
        removal.address = member.address;
        removal.key = member.key;
        removal.removed = true;
        removal.since = now;
        removal.name = member.boardName;
        if (!d.SignEntry(removal)) return d.Rollback(), false;
    }
    if (!d.Commit()) return d.Rollback(), false;
    return true;
}

// Removed boards are in the result too, marked by their removed field; a caller that wants present
// members has to filter, as Peers does.
std::optional<std::vector<Member>> LeagueStore::Members() {
    Impl& d = *impl_;
    d.store.NewOperation();
    if (d.empty) return std::vector<Member>{};
    std::vector<Member> members;
    Sql select(d.Db(),
               "SELECT key, address, board, version, removed, since FROM league_members"
               " ORDER BY address, version");
    if (!select.Prepared()) return d.FailSql(), std::nullopt;
    int result;
    while ((result = select.Step()) == SQLITE_ROW) members.push_back(MemberOfRow(select));
    if (result != SQLITE_DONE) return d.FailSql(), std::nullopt;
    return members;
}

// A member has the hub as its one peer; the hub has the boards on its list that are not removed,
// without itself. A peer that has no stored row gets the values of a fresh PeerRow.
std::optional<std::vector<PeerState>> LeagueStore::Peers() {
    Impl& d = *impl_;
    d.store.NewOperation();
    std::vector<Peer> peers;
    if (d.board.config.role == Role::kMember) {
        peers.push_back(Peer{d.board.config.hub, d.hubKey});
    } else {
        const auto members = Members();
        if (!members) return std::nullopt;
        for (const Member& member : *members) {
            if (!member.removed && KeyBytes(member.key) != d.OwnKey()) {
                peers.push_back(Peer{member.address, member.key});
            }
        }
    }
    std::vector<PeerState> states;
    for (const Peer& peer : peers) {
        const auto row =
            d.empty ? std::optional<PeerRow>(PeerRow{}) : d.PeerOfKey(KeyBytes(peer.key));
        if (!row) return std::nullopt;
        PeerState state;
        state.peer = peer;
        state.lastHeard = row->lastHeard;
        state.packetsSent = row->packetsSent;
        states.push_back(state);
    }
    return states;
}

// An origin is listed once AdvanceUpTo has written its row. An upTo below highest shows a gap:
// with 1, 2, 3 and 6 held, upTo is 3, records is 4 and highest is 6.
std::optional<std::vector<OriginHolding>> LeagueStore::Holdings() {
    Impl& d = *impl_;
    d.store.NewOperation();
    if (d.empty) return std::vector<OriginHolding>{};
    std::vector<OriginHolding> holdings;
    Sql select(d.Db(),
               "SELECT o.origin, o.up_to, (SELECT count(*) FROM league_records r WHERE"
               " r.origin = o.origin), (SELECT coalesce(max(sequence), 0) FROM league_records r"
               " WHERE r.origin = o.origin) FROM league_origins o");
    if (!select.Prepared()) return d.FailSql(), std::nullopt;
    int result;
    while ((result = select.Step()) == SQLITE_ROW) {
        OriginHolding holding;
        holding.origin = KeyOfBytes(select.View(0));
        holding.upTo = select.Integer(1);
        holding.records = select.Integer(2);
        holding.highest = select.Integer(3);
        holdings.push_back(holding);
    }
    if (result != SQLITE_DONE) return d.FailSql(), std::nullopt;
    // Looked up after the select has ended. The member list comes first, then the board's own
    // configuration; for a hub that is not on the list yet, the address is known and the name is
    // not filled in.
    for (OriginHolding& holding : holdings) {
        const auto member = d.MemberOf(KeyBytes(holding.origin));
        if (!member) return std::nullopt;
        if (*member) {
            holding.address = (*member)->address;
            holding.boardName = (*member)->boardName;
        } else if (KeyBytes(holding.origin) == d.OwnKey()) {
            holding.address = d.board.config.address;
            holding.boardName = Cp437ToUtf8(d.board.boardName);
        } else if (KeyBytes(holding.origin) == d.HubKey()) {
            holding.address = d.board.config.hub;
        }
    }
    return holdings;
}

// Read from the standings kept as records come, in rank order, so a page of the best costs
// no more than reading that page. The order is the board's one rule (RanksAbove) spelt in SQL,
// the end standing for the start, then the origin and sequence.
std::optional<std::vector<StandingRow>> LeagueStore::Standings(int top) {
    Impl& d = *impl_;
    d.store.NewOperation();
    if (d.empty) return std::vector<StandingRow>{};
    std::vector<StandingRow> rows;
    // Caller name and outcome come from the best record itself, so a standing whose record is gone
    // would drop out of the join. That is why TakeEntry rebuilds the standings after deleting
    // records. fought DESC puts a lost war above a surrender with the same number won.
    Sql select(
        d.Db(),
        "SELECT b.origin, b.campaigns, b.won, b.lost, b.ended_at, r.caller, r.outcome"
        " FROM league_fame b JOIN league_records r ON r.origin = b.origin AND"
        " r.sequence = b.sequence ORDER BY b.war_won DESC, b.won DESC, b.fought DESC, b.lost,"
        " b.ended_at, b.origin, b.sequence LIMIT ?1");
    if (!select.Prepared()) return d.FailSql(), std::nullopt;
    // SQLite takes a negative LIMIT as no limit, so a negative top gives the whole table, while 0
    // gives no rows.
    select.Bind(1, top < 0 ? -1 : top);
    // Keeps an origin's name and address for the length of the call, so a board with many ranked
    // callers is looked up once.
    std::map<std::string, std::pair<std::string, FtnAddress>, std::less<>> boards;
    int result;
    while ((result = select.Step()) == SQLITE_ROW) {
        const std::string origin = select.Bytes(0);
        StandingRow row;
        // The rank is the place in the list, from 1. No two rows share one, because origin and
        // sequence at the end of the order settle ties.
        row.rank = static_cast<int>(rows.size() + 1);
        row.campaigns = static_cast<int>(select.Integer(1));
        row.won = static_cast<int>(select.Integer(2));
        row.lost = static_cast<int>(select.Integer(3));
        row.date = UtcTimeText(select.Integer(4)).substr(0, 10);
        row.name = select.Bytes(5);
        row.outcome = OutcomeOfCode(select.View(6));
        auto board = boards.find(origin);
        if (board == boards.end()) {
            const auto member = d.MemberOf(origin);
            if (!member) return std::nullopt;
            std::pair<std::string, FtnAddress> named;
            if (*member) {
                named = {(*member)->boardName, (*member)->address};
            } else if (origin == d.OwnKey()) {
                named = {Cp437ToUtf8(d.board.boardName), d.board.config.address};
            } else if (origin == d.HubKey()) {
                named = {"", d.board.config.hub};
            }
            board = boards.emplace(origin, named).first;
        }
        row.board = board->second.first;
        row.address = board->second.second;
        rows.push_back(std::move(row));
    }
    // If the read broke off, the rows gathered so far are dropped, so a short table is not taken
    // for a whole one.
    if (result != SQLITE_DONE) return d.FailSql(), std::nullopt;
    return rows;
}

}  // namespace marchfield::league
