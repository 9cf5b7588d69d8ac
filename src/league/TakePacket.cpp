// Taking a packet in: every line is checked over its raw bytes before it is parsed, each line is
// taken or refused on its own, and the whole packet is one transaction.
#include <sqlite3.h>

#include <map>
#include <set>
#include <sstream>

#include "league/LeagueStoreImpl.h"
#include "league/LeagueText.h"
#include "league/PacketReader.h"

namespace marchfield::league {

namespace {

// Holdings lines one packet may carry: far more origins than any league has.
constexpr std::size_t kOriginsAtMost = 100000;

// Carries one packet's state from line to line. head_ is set only once the packet line has passed
// all its checks, and the holdings, the end line and the peer's row depend on it. Entries and
// records are taken without it, because each is checked by its own signature. It expects an open
// transaction, which the caller commits or rolls back.
class Taking {
  public:
    Taking(LeagueStore::Impl& d, TakeResult& result, std::int64_t now)
        : d_(d), result_(result), now_(now) {}

    // False: the store failed.
    bool Line(int number, std::string_view line);
    bool Finish();
    bool otherLeague = false;

  private:
    void Refuse(const std::string& why) {
        // The count covers every refusal, while the texts stop at kReasonsKept, so a packet full
        // of bad lines cannot grow the result without limit.
        ++result_.refused;
        Say(why);
    }
    void Say(const std::string& why) {
        if (result_.refusals.size() < kReasonsKept) result_.refusals.push_back(why);
    }
    bool Head(int number, std::string_view line);
    bool Holding(int number, std::string_view line);
    bool End(int number, std::string_view line);
    bool Entry(int number, std::string_view line);
    bool Record(int number, std::string_view line);

    LeagueStore::Impl& d_;
    TakeResult& result_;
    std::int64_t now_;
    std::optional<HeadFields> head_;
    bool headSeen_ = false;
    std::map<std::string, std::int64_t> holdings_;
    // True only if the end line's count matched. Until then the holdings gathered are not used to
    // replace what the peer last reported.
    bool holdingsWhole_ = false;
    bool endSeen_ = false;
    std::set<std::string> touched_;
};

// The first byte chooses the handler. True also covers a refused line, so the rest of the packet
// is still read; false ends the packet because the store failed.
bool Taking::Line(int number, std::string_view line) {
    if (line.empty()) return true;
    switch (line[0]) {
        case 'P':
            return Head(number, line);
        case 'H':
            return Holding(number, line);
        case 'Z':
            return End(number, line);
        case 'M':
            return Entry(number, line);
        case 'R':
            return Record(number, line);
        default:
            Refuse("line " + std::to_string(number) + " is not a league line");
            return true;
    }
}

bool Taking::Head(int number, std::string_view line) {
    const std::string at = "line " + std::to_string(number);
    if (headSeen_) {
        Refuse(at + ": a second packet line");
        return true;
    }
    // Set before the checks, so a refused packet line cannot be followed by another that takes its
    // place.
    headSeen_ = true;
    const Checked<HeadFields> checked = CheckHeadLine(line);
    const auto signer = LineSigner(line);
    if (checked.check == LineCheck::kUnparsable) {
        Refuse(at + ": the packet line does not parse (" + checked.why + ")");
        return true;
    }
    // The signer is read only after the unparsable case has returned.
    const std::string from = d_.Named(KeyBytes(*signer));
    if (checked.check == LineCheck::kBadSignature) {
        Refuse("bad signature on the packet line from " + from);
        return true;
    }
    const HeadFields& head = checked.fields;
    // Another league's packet is not refused line by line: the flag makes TakePacket roll back
    // everything and return a result that says only this.
    if (!SameLetters(head.league, d_.board.config.league)) {
        otherLeague = true;
        return true;
    }
    if (KeyBytes(head.recipient) != d_.OwnKey()) {
        Refuse("a packet from " + from + " for another board");
        return true;
    }
    const std::string_view sender = KeyBytes(head.sender);
    bool peer = false;
    FtnAddress address;
    // A member takes packets from its hub alone. The hub takes them from members still on its list
    // and not from itself.
    if (d_.board.config.role == Role::kMember) {
        peer = sender == d_.HubKey();
        address = d_.board.config.hub;
    } else {
        const auto member = d_.MemberOf(sender);
        // Two levels of optional: the outer one empty means the lookup failed, the inner one empty
        // means no such member.
        if (!member) return false;
        peer = *member && !(*member)->removed && sender != d_.OwnKey();
        if (peer) address = (*member)->address;
    }
    if (!peer) {
        Refuse("a packet from " + from + ", not a member of the league");
        return true;
    }
    // From here on the packet counts as coming from this peer.
    head_ = head;
    result_.from = Peer{address, head.sender};
    return true;
}

bool Taking::Holding(int number, std::string_view line) {
    // A packet line refused already said what is wrong with the packet's report.
    if (!head_) return true;
    const Checked<HoldingFields> checked = CheckHoldingLine(line);
    // Sender and serial must match the packet line, so a validly signed holding from another
    // packet cannot be mixed in. After the end line the report is closed.
    if (checked.check != LineCheck::kGood || !head_ || checked.fields.sender != head_->sender ||
        checked.fields.serial != head_->serial || endSeen_) {
        Refuse("line " + std::to_string(number) + ": holdings that do not belong to the packet");
        return true;
    }
    if (holdings_.size() >= kOriginsAtMost) {
        Refuse("line " + std::to_string(number) + ": more holdings than a packet may carry");
        return true;
    }
    // An origin named twice keeps the later value and is counted once: three lines over two
    // origins give a size of 2, so an end line saying 3 leaves the report unused.
    holdings_[std::string(KeyBytes(checked.fields.origin))] = checked.fields.upTo;
    return true;
}

bool Taking::End(int number, std::string_view line) {
    if (!head_) return true;
    const Checked<EndFields> checked = CheckEndLine(line);
    if (checked.check != LineCheck::kGood || !head_ || checked.fields.sender != head_->sender ||
        checked.fields.serial != head_->serial || endSeen_) {
        Refuse("line " + std::to_string(number) + ": an end of holdings that does not belong");
        return true;
    }
    endSeen_ = true;
    // A wrong count is not a refusal. The records are still taken and only the report is passed
    // over.
    holdingsWhole_ = checked.fields.count == static_cast<std::int64_t>(holdings_.size());
    return true;
}

// Checked against the hub's key whoever sent the packet.
bool Taking::Entry(int number, std::string_view line) {
    const std::string at = "line " + std::to_string(number);
    const Checked<EntryFields> checked = CheckEntryLine(line, d_.hubKey);
    if (checked.check == LineCheck::kBadSignature) {
        Refuse(at + ": a member list entry not signed by the hub");
        return true;
    }
    if (checked.check == LineCheck::kUnparsable) {
        Refuse(at + ": a member list entry that does not parse (" + checked.why + ")");
        return true;
    }
    if (!SameLetters(checked.fields.league, d_.board.config.league)) {
        Refuse(at + ": a member list entry of league " + checked.fields.league);
        return true;
    }
    bool changed = false;
    // newMembers counts only what TakeEntry says it changed, so an entry sent again does not raise
    // it.
    if (!d_.TakeEntry(checked.fields, line, &changed)) return false;
    if (changed) ++result_.newMembers;
    return true;
}

// The signer is the record's origin, which need not be the packet's sender: the hub passes on the
// records of others. A record with a good signature is then new, already held with the same bytes,
// or in conflict with the one held.
bool Taking::Record(int number, std::string_view line) {
    const std::string at = "line " + std::to_string(number);
    const Checked<RecordFields> checked = CheckRecordLine(line);
    const auto signer = LineSigner(line);
    if (!signer) {
        Refuse(at + " does not parse (no origin's key)");
        return true;
    }
    const std::string_view origin = KeyBytes(*signer);
    if (checked.check == LineCheck::kBadSignature) {
        Refuse("bad signature from " + d_.Named(origin));
        return true;
    }
    if (checked.check == LineCheck::kUnparsable) {
        Refuse(at + " from " + d_.Named(origin) + " does not parse (" + checked.why + ")");
        return true;
    }
    const RecordFields& record = checked.fields;
    if (!SameLetters(record.league, d_.board.config.league)) {
        Refuse(at + ": a record of league " + record.league);
        return true;
    }
    std::string why;
    // Empty is a store failure, false a refusal with its reason in why.
    const auto admitted = d_.Admitted(origin, record.endedAt, &why);
    if (!admitted) return false;
    if (!*admitted) {
        Refuse("a record from " + d_.Named(origin) + ": " + why);
        return true;
    }
    bool inserted = false;
    // The insert comes first, and only when it adds nothing is the held line fetched for
    // comparison. That spares new records a lookup.
    if (!d_.InsertRecord(record, line, &inserted)) return false;
    if (inserted) {
        touched_.insert(std::string(origin));
        ++result_.newRecords;
        return true;
    }
    const auto held = d_.RecordLineOf(origin, record.sequence);
    if (!held) return false;
    // Compared as whole lines, byte for byte, so the same fields written differently count as a
    // conflict.
    if (*held == line) {
        ++result_.alreadyHeld;
        return true;
    }
    if (origin == d_.OwnKey()) {
        // Only this board signs its records: one that comes back with other bytes was signed
        // before this folder was restored from an old copy, and the campaign numbered again
        // since then gets a new number.
        if (!d_.ReplaceRecord(record, line)) return false;
        Sql unlink(d_.Db(), "DELETE FROM league_own WHERE sequence = ?1");
        if (!unlink.Prepared()) return d_.FailSql();
        unlink.Bind(1, record.sequence);
        if (!unlink.Done()) return d_.FailSql();
        ++result_.renumbered;
        ++result_.newRecords;
        return true;
    }
    // The version kept here stays. A conflict has its own count and is not added to the refused
    // ones.
    ++result_.conflicts;
    Say("conflict: record " + std::to_string(record.sequence) + " of " + d_.Named(origin) +
        " already held with other bytes");
    // The sender holds another version: it is sent the one kept here.
    if (head_) {
        Sql due(
            d_.Db(),
            "INSERT OR IGNORE INTO league_due_back (peer, origin, sequence) VALUES (?1, ?2, ?3)");
        // The row is picked up by PacketsDue for this peer. OR IGNORE lets the same conflict turn
        // up again without failing the packet.
        if (!due.Prepared()) return d_.FailSql();
        due.BindBytes(1, KeyBytes(head_->sender)).BindBytes(2, origin).Bind(3, record.sequence);
        if (!due.Done()) return d_.FailSql();
    }
    return true;
}

// Runs once, after the last line. It advances the origins that gained records, then brings the
// sender's row up to date, all before the commit.
bool Taking::Finish() {
    for (const std::string& origin : touched_) {
        if (!d_.AdvanceUpTo(origin)) return false;
    }
    if (!head_) return true;
    auto row = d_.PeerOfKey(KeyBytes(head_->sender));
    if (!row) return false;
    row->address = result_.from->address.Text();
    row->lastHeard = now_;
    // The time written decides, and the serial only breaks a tie. With 1000 and serial 40 stored,
    // a packet of 2000 with serial 12 is newer, as from a peer whose numbering fell back, while
    // one of 900 with serial 50 is not. An older packet's records are still taken, but its report
    // is not.
    const bool newer = head_->written > row->inWritten ||
                       (head_->written == row->inWritten && head_->serial > row->inSerial);
    if (newer) {
        row->inSerial = head_->serial;
        row->inWritten = head_->written;
        row->theirAck = head_->ack;
        row->theirList = head_->listVersion;
        // This board was restored from an old copy: its packets go on after the peer's newest.
        if (head_->ack > row->outSerial) row->outSerial = head_->ack;
        if (holdingsWhole_) {
            // All marks go to zero first because the sender lists only origins it holds something
            // of. Without this, an origin missing from the new report would keep its old mark and
            // its records would not be sent.
            Sql clear(d_.Db(), "UPDATE league_peer_origins SET reported = 0 WHERE peer = ?1");
            if (!clear.Prepared()) return d_.FailSql();
            clear.BindBytes(1, KeyBytes(head_->sender));
            if (!clear.Done()) return d_.FailSql();
            for (const auto& [origin, upTo] : holdings_) {
                if (!d_.SetReported(KeyBytes(head_->sender), origin, upTo)) return false;
            }
            row->reported = true;
        }
        // The hub restored from an old copy numbers its list on after what the members hold.
        const auto version = d_.ListVersion();
        if (!version) return false;
        if (d_.board.config.role == Role::kHub && head_->listVersion > *version &&
            !d_.SetState("list_version", head_->listVersion)) {
            return false;
        }
    }
    return d_.SavePeer(*row);
}

}  // namespace

// Reads the first line before touching the store, so input that is no packet, or one of a newer
// format, returns without a transaction. After that, a refused line costs only itself, while a
// store failure or another league's packet undoes everything.
TakeResult TakePacket(LeagueStore& store, std::istream& in, std::int64_t now) {
    LeagueStore::Impl& d = store.Internals();
    TakeResult result;
    PacketReader reader(in, kLineBytesAtMost);
    std::string line;
    // Empty input and a first line that is too long or cut short end here too.
    if (reader.Next(line) != PacketReader::Kind::kLine) {
        result.notLeague = true;
        return result;
    }
    const std::optional<int> version = FirstLineVersion(line);
    if (!version) {
        result.notLeague = true;
        return result;
    }
    if (*version > kPacketFormatVersion) {
        result.held = true;
        result.heldVersion = *version;
        return result;
    }
    const auto failed = [&]() {
        d.Rollback();
        // A fresh result, so the counts of lines that have just been rolled back are not reported.
        TakeResult failure;
        failure.storeFailed = true;
        failure.busy = d.busy;
        failure.failure = d.failure;
        return failure;
    };
    if (!d.Begin()) return failed();
    d.cacheMembers = true;
    d.memberCache.clear();
    // Switches the member cache off and empties it on every way out, so nothing remembered during
    // this packet outlives its transaction.
    struct Uncache {
        LeagueStore::Impl& d;
        ~Uncache() {
            d.cacheMembers = false;
            d.memberCache.clear();
        }
    } uncache{d};
    Taking taking(d, result, now);
    while (true) {
        const PacketReader::Kind kind = reader.Next(line);
        if (kind == PacketReader::Kind::kEnd) break;
        const std::string at = "line " + std::to_string(reader.LineNumber());
        if (kind == PacketReader::Kind::kTooLong) {
            ++result.refused;
            if (result.refusals.size() < kReasonsKept)
                result.refusals.push_back(at + " is too long");
            // The reader has already skipped the whole line, so the next one starts at its proper
            // beginning.
            continue;
        }
        if (kind == PacketReader::Kind::kCut) {
            ++result.refused;
            if (result.refusals.size() < kReasonsKept) {
                result.refusals.push_back(at + " is cut off: the packet is truncated");
            }
            // A cut packet is not a failure: the lines before the cut are finished and committed
            // as usual. If the cut came before the end line, the holdings are not used.
            break;
        }
        if (!taking.Line(reader.LineNumber(), line)) return failed();
        if (taking.otherLeague) {
            d.Rollback();
            TakeResult other;
            other.otherLeague = true;
            return other;
        }
    }
    // Finish has to run inside the transaction, so that the records and the marks drawn from them
    // are kept or lost together.
    if (!taking.Finish() || !d.Commit()) return failed();
    result.taken = true;
    return result;
}

// Works on a copy of the bytes, which the stream owns while the other form reads it.
TakeResult TakePacket(LeagueStore& store, std::string_view bytes, std::int64_t now) {
    std::istringstream in{std::string(bytes)};
    return TakePacket(store, in, now);
}

}  // namespace marchfield::league
