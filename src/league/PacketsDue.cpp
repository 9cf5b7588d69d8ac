// What is due to a peer: every record its latest holdings lack (the hub: of every origin; a
// member: its own and the hub's), the member list entries newer than the list it holds, and the
// kept version of any record it sent with other bytes. What was sent and is not yet
// acknowledged is not sent again; once the peer has acknowledged this board's newest packet
// with records, whatever its holdings still lack was lost on the way and goes again.
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "league/LeagueStoreImpl.h"
#include "league/LeagueText.h"

namespace marchfield::league {

namespace {

// Names a packet after its content, so the same bytes give the same name. The eight digest bytes
// are read as one 64-bit number, first byte highest, and its eight lowest base 36 digits make the
// name, lowest digit first: a value of 37 gives "11000000". Whatever lies above those eight digits
// is dropped.
std::string PacketName(std::string_view bytes) {
    unsigned char digest[8];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    std::uint64_t value = 0;
    for (const unsigned char byte : digest) value = (value << 8) | byte;
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name(8, '0');
    for (char& c : name) {
        c = kDigits[value % 36];
        value /= 36;
    }
    return name + "." + kPacketExtension;
}

struct DueLine {
    std::string origin;
    std::int64_t sequence = 0;
    std::string line;
};

// One packet's worth of what is due, and the marks it leaves when sent.
struct Batch {
    std::vector<std::string> entries;
    // Version of the last entry read; since the query runs in version order it is the highest in
    // the batch. Zero when no entry was due.
    std::int64_t listSent = 0;
    std::vector<DueLine> records;
    std::vector<std::int64_t> dueBack;  // their sequences, for the rows to drop
    // Origin and sequence of each record sent back. They name the rows to delete, and they keep
    // the later query from adding the same record to the packet twice.
    std::vector<std::pair<std::string, std::int64_t>> dueBackKeys;
};

}  // namespace

// The origins whose records may go to a peer, as raw key bytes. An empty optional means the query
// failed, which is not the same as a list with nothing in it.
std::optional<std::vector<std::string>> LeagueStore::Impl::OriginsDue() {
    std::vector<std::string> origins;
    if (board.config.role == Role::kHub) {
        Sql select(Db(), "SELECT origin FROM league_origins ORDER BY origin");
        if (!select.Prepared()) return FailSql(), std::nullopt;
        int result;
        while ((result = select.Step()) == SQLITE_ROW) origins.push_back(select.Bytes(0));
        if (result != SQLITE_DONE) return FailSql(), std::nullopt;
    } else {
        origins.emplace_back(OwnKey());
        // When the two keys are equal the origin is listed once; listed twice, its records would
        // be counted twice by RecordsOwed.
        if (HubKey() != OwnKey()) origins.emplace_back(HubKey());
    }
    return origins;
}

// The sequence after which an origin's records are due to this peer: callers select what is
// strictly greater. It weighs what the peer reported holding against what was already sent to it,
// and is empty when either mark cannot be read.
std::optional<std::int64_t> LeagueStore::Impl::DueAfter(const PeerRow& row,
                                                        std::string_view origin) {
    const std::string_view peerKey = KeyBytes(row.key);
    const auto told = Reported(peerKey, origin);
    const auto sent = Sent(peerKey, origin);
    if (!told || !sent) return std::nullopt;
    // contentSerial is the last packet that carried something new, theirAck the newest packet the
    // peer says it took. While the second is behind the first, a packet with content may still be
    // on its way.
    const bool inFlight = row.theirAck < row.contentSerial;
    // With 10 reported and 14 sent, the base is 14 while a packet is in flight, so 11 to 14 are
    // not repeated. Once the acknowledgement has caught up, the base falls back to 10, and if the
    // report still says 10 those four go again.
    std::int64_t base = inFlight ? std::max(*told, *sent) : *told;
    // For this board's own records the peer's report alone is not enough: if it reports 20 but
    // ownSent is 15, the base is 15 and 16 to 20 are sent all the same.
    if (origin == OwnKey()) base = std::min(base, row.ownSent);
    return base;
}

// Counts the records that DueAfter leaves open for the peer, over the same origins that PacketsDue
// sends from. Member list entries and records waiting in league_due_back are not part of the
// number. An empty optional means the store failed.
std::optional<std::int64_t> LeagueStore::RecordsOwed(const Peer& peer) {
    Impl& d = *impl_;
    d.store.NewOperation();
    if (d.empty) return 0;
    const auto row = d.PeerOf(peer);
    const auto origins = d.OriginsDue();
    if (!row || !origins) return std::nullopt;
    std::int64_t owed = 0;
    Sql count(d.Db(), "SELECT count(*) FROM league_records WHERE origin = ?1 AND sequence > ?2");
    if (!count.Prepared()) return d.FailSql(), std::nullopt;
    for (const std::string& origin : *origins) {
        const auto base = d.DueAfter(*row, origin);
        if (!base) return std::nullopt;
        // The statement serves every origin in turn. SQLite refuses new bindings on a statement
        // that has been stepped and not reset, so the reset has to come before the binds.
        count.Reset();
        count.BindBytes(1, origin).Bind(2, *base);
        if (count.Step() != SQLITE_ROW) return d.FailSql(), std::nullopt;
        owed += count.Integer(0);
    }
    return owed;
}

// Builds and hands over packets until nothing more is due, each pass in a transaction of its own
// that covers both the reading and the marks. A pass picks up where the last one stopped because
// it reads the peer row and the sent marks afresh. False means the store failed; a send that
// declines ends the work with true.
bool PacketsDue(LeagueStore& store, const Peer& peer, const DueOptions& options,
                const std::function<bool(const OutgoingPacket&)>& send, std::int64_t now) {
    LeagueStore::Impl& d = store.Internals();
    const std::string_view peerKey = KeyBytes(peer.key);
    bool reported = false;
    while (true) {
        if (!d.Begin()) return false;
        // Used as "d.FailSql(), fail()": the comma makes FailSql run first, while the connection's
        // last error is still the one from the failed statement and not from the rollback.
        const auto fail = [&]() {
            d.Rollback();
            return false;
        };
        auto row = d.PeerOf(peer);
        if (!row) return fail();
        row->address = peer.address.Text();
        const bool inFlight = row->theirAck < row->contentSerial;
        Batch batch;
        // One allowance shared by new list entries, records sent back and records due, taken in
        // that order. What finds no room waits for the next pass.
        std::size_t room = kRecordsPerPacket;

        // Entries of the member list the peer does not hold.
        const std::int64_t listBase =
            inFlight ? std::max(row->theirList, row->listSent) : row->theirList;
        // Counted before the hub's own latest entry is added below, so that this extra line
        // neither uses up room nor makes the packet count as content.
        std::size_t newEntries = 0;
        {
            Sql select(d.Db(),
                       "SELECT line, version FROM league_members WHERE version > ?1"
                       " ORDER BY version LIMIT ?2");
            if (!select.Prepared()) return d.FailSql(), fail();
            select.Bind(1, listBase).Bind(2, static_cast<std::int64_t>(room));
            int result;
            while ((result = select.Step()) == SQLITE_ROW) {
                batch.entries.push_back(select.Bytes(0));
                batch.listSent = select.Integer(1);
            }
            if (result != SQLITE_DONE) return d.FailSql(), fail();
            newEntries = batch.entries.size();
            room -= newEntries;
        }
        // A member sends the hub back the entry of the hub's own latest version too (no news, so
        // never waited for): a hub restored from an old copy that has given that version to
        // another board's entry since learns of the clash, and signs its own anew.
        if (d.board.config.role == Role::kMember && row->theirList > 0 &&
            row->theirList <= listBase && room > 0) {
            Sql select(d.Db(), "SELECT line FROM league_members WHERE version = ?1");
            if (!select.Prepared()) return d.FailSql(), fail();
            select.Bind(1, row->theirList);
            int result;
            while ((result = select.Step()) == SQLITE_ROW) batch.entries.push_back(select.Bytes(0));
            if (result != SQLITE_DONE) return d.FailSql(), fail();
        }
        // Records it sent with other bytes than the ones kept here.
        {
            Sql select(d.Db(),
                       "SELECT b.origin, b.sequence, r.line FROM league_due_back b JOIN"
                       " league_records r ON r.origin = b.origin AND r.sequence = b.sequence"
                       " WHERE b.peer = ?1 LIMIT ?2");
            if (!select.Prepared()) return d.FailSql(), fail();
            // With no room left the limit is 0 and no row comes back; the rows stay in the table
            // for the next packet.
            select.BindBytes(1, peerKey).Bind(2, static_cast<std::int64_t>(room));
            int result;
            while ((result = select.Step()) == SQLITE_ROW) {
                batch.records.push_back({select.Bytes(0), select.Integer(1), select.Bytes(2)});
                batch.dueBackKeys.emplace_back(select.Bytes(0), select.Integer(1));
            }
            if (result != SQLITE_DONE) return d.FailSql(), fail();
            room -= batch.records.size();
        }
        // Records its holdings lack.
        const auto origins = d.OriginsDue();
        if (!origins) return fail();
        // Highest sequence put in this packet for each origin. Records sent back are left out of
        // it, since they lie outside the run that the sent marks describe.
        std::map<std::string, std::int64_t> sentUpTo;
        {
            Sql select(d.Db(),
                       "SELECT sequence, line FROM league_records WHERE origin = ?1 AND"
                       " sequence > ?2 ORDER BY sequence LIMIT ?3");
            if (!select.Prepared()) return d.FailSql(), fail();
            for (const std::string& origin : *origins) {
                // Origins not reached keep their marks untouched, so they are picked up from the
                // same place in the next pass.
                if (room == 0) break;
                const auto base = d.DueAfter(*row, origin);
                if (!base) return fail();
                select.Reset();
                select.BindBytes(1, origin).Bind(2, *base).Bind(3, static_cast<std::int64_t>(room));
                int result;
                while ((result = select.Step()) == SQLITE_ROW) {
                    const std::int64_t sequence = select.Integer(0);
                    bool already = false;
                    for (const auto& [o, s] : batch.dueBackKeys)
                        already = already || (o == origin && s == sequence);
                    if (already) continue;
                    batch.records.push_back({origin, sequence, select.Bytes(1)});
                    sentUpTo[origin] = sequence;
                    --room;
                }
                if (result != SQLITE_DONE) return d.FailSql(), fail();
            }
        }
        const bool content = newEntries > 0 || !batch.records.empty();
        // With nothing due, a packet still goes out once if a report is asked for: its head and
        // holdings carry the acknowledgement. After any packet in this call the report has been
        // made, and an empty pass ends the loop.
        if (!content && (reported || !options.report)) {
            d.Rollback();
            return true;
        }

        // The packet: its line, the holdings, then entries, then records.
        const auto listVersion = d.ListVersion();
        if (!listVersion) return fail();
        HeadFields head;
        head.sender = d.OwnPublic();
        head.recipient = peer.key;
        head.league = d.board.config.league;
        // The raised serial is saved in the row only further down, in the same transaction, so a
        // pass that is rolled back leaves the number free.
        head.serial = row->outSerial + 1;
        head.ack = row->inSerial;
        head.listVersion = *listVersion;
        head.written = now;
        std::string bytes = FirstLine() + "\n" + HeadLine(head, d.board.key) + "\n";
        // Counts the holding lines for the end line. The receiver compares the two and ignores the
        // whole report if they differ, so a lost line is not read as an origin the board holds
        // nothing of.
        std::int64_t holdings = 0;
        {
            Sql select(d.Db(),
                       "SELECT origin, up_to FROM league_origins WHERE up_to > 0 ORDER BY origin");
            if (!select.Prepared()) return d.FailSql(), fail();
            int result;
            while ((result = select.Step()) == SQLITE_ROW) {
                HoldingFields holding;
                // Sender and serial are repeated on each holding line because the receiver refuses
                // one that does not match the packet's head.
                holding.sender = head.sender;
                holding.serial = head.serial;
                holding.origin = KeyOfBytes(select.View(0));
                holding.upTo = select.Integer(1);
                bytes += HoldingLine(holding, d.board.key) + "\n";
                ++holdings;
            }
            if (result != SQLITE_DONE) return d.FailSql(), fail();
        }
        bytes += EndLine(EndFields{head.sender, head.serial, holdings}, d.board.key) + "\n";
        for (const std::string& entry : batch.entries) bytes += entry + "\n";
        for (const DueLine& record : batch.records) bytes += record.line + "\n";

        // The marks are written before the packet is handed over, but become lasting only with the
        // commit after it.
        for (const auto& [origin, sequence] : sentUpTo) {
            if (!d.SetSent(peerKey, origin, sequence)) return fail();
        }
        {
            Sql drop(
                d.Db(),
                "DELETE FROM league_due_back WHERE peer = ?1 AND origin = ?2 AND sequence = ?3");
            if (!drop.Prepared()) return d.FailSql(), fail();
            for (const auto& [origin, sequence] : batch.dueBackKeys) {
                drop.BindBytes(1, peerKey).BindBytes(2, origin).Bind(3, sequence);
                if (!drop.Done()) return d.FailSql(), fail();
                drop.Reset();
            }
        }
        if (const auto own = sentUpTo.find(std::string(d.OwnKey())); own != sentUpTo.end()) {
            row->ownSent = std::max(row->ownSent, own->second);
        }
        row->outSerial = head.serial;
        // A packet with holdings alone does not move contentSerial, so its missing acknowledgement
        // never holds records back as in flight.
        if (content) row->contentSerial = head.serial;
        if (newEntries > 0) row->listSent = std::max(row->listSent, batch.listSent);
        ++row->packetsSent;
        if (!d.SavePeer(*row)) return fail();

        OutgoingPacket packet;
        packet.name = PacketName(bytes);
        packet.records = static_cast<int>(batch.records.size());
        if (!batch.records.empty()) {
            // First and last in packet order. The records may come from several origins, so these
            // two are not necessarily the lowest and highest.
            packet.firstSequence = batch.records.front().sequence;
            packet.lastSequence = batch.records.back().sequence;
        }
        packet.bytes = std::move(bytes);
        // Sending comes before the commit: if the packet is declined, the rollback restores the
        // marks, the serial and the rows to send back, and the same content is due again next
        // time.
        if (!send(packet)) {
            d.Rollback();
            return true;
        }
        if (!d.Commit()) return fail();
        reported = true;
        if (room > 0) return true;  // all that was due fitted
    }
}

// Collects the packets in memory instead of passing them on one by one. The callback accepts each
// one, so an empty optional can only mean that the store failed, while an empty list means nothing
// was due.
std::optional<std::vector<OutgoingPacket>> PacketsDue(LeagueStore& store, const Peer& peer,
                                                      std::int64_t now, const DueOptions& options) {
    std::vector<OutgoingPacket> packets;
    const bool good = PacketsDue(
        store, peer, options,
        [&](const OutgoingPacket& packet) {
            packets.push_back(packet);
            return true;
        },
        now);
    if (!good) return std::nullopt;
    return packets;
}

}  // namespace marchfield::league
