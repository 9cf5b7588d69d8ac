/*
 * Builds and checks the five kinds of signed packet lines, R, M, P, H and Z, and the unsigned
 * first line. Each builder joins its fields with single blanks and has Signed append the
 * signature; the matching checker verifies that signature first, then splits the body and parses
 * it field by field. R, P, H and Z lines name their signer's key themselves, while an M line is
 * checked against the hub key the caller passes. The order and number of fields are fixed in both
 * halves, so a builder and its checker have to change together.
 */
#include "league/PacketLines.h"

#include "league/LeagueText.h"
#include "records/Endings.h"

namespace marchfield::league {

namespace {

// The signature covers the body without the blank that joins them, just the bytes CheckSigned cuts
// out again.
std::string Signed(const std::string& body, const KeyPair& key) {
    const std::array<unsigned char, 64> signature = key.Sign(body);
    return body + " " + HexText(signature.data(), signature.size());
}

// Splits "BODY SIGNATURE" and checks the signature over BODY's raw bytes.
LineCheck CheckSigned(std::string_view line, const PublicKey& key, std::string_view* body) {
    // The last blank is the right one to cut at: hexadecimal digits hold no blank, so whatever
    // follows it is the signature, however many fields the body has.
    const std::size_t blank = line.rfind(' ');
    if (blank == std::string_view::npos) return LineCheck::kUnparsable;
    unsigned char signature[64];
    // An upper-case digit fails here, so a signature has one spelling and the same signed body
    // cannot turn up as two different lines.
    if (!ParseLowerHex(line.substr(blank + 1), signature, sizeof signature)) {
        return LineCheck::kUnparsable;
    }
    *body = line.substr(0, blank);
    const std::string_view bytes(reinterpret_cast<const char*>(signature), sizeof signature);
    return Verify(key, *body, bytes) ? LineCheck::kGood : LineCheck::kBadSignature;
}

// The reason names the part that failed; `fields` keeps its defaults, so callers have to look at
// `check` before using them.
template <typename Fields>
Checked<Fields> Unparsable(const std::string& why) {
    Checked<Fields> checked;
    checked.check = LineCheck::kUnparsable;
    checked.why = why;
    return checked;
}

// Plain ranges rather than isalnum, whose answer depends on the locale. "ABCD1234" passes;
// "ABCDE1234", nine characters, does not.
bool LeagueName(std::string_view name) {
    if (name.empty() || name.size() > 8) return false;
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

// The signed body of a line of `kind` whose signer is named at its third byte.
template <typename Fields>
std::optional<Checked<Fields>> SignerChecked(std::string_view line, char kind,
                                             std::string_view* body) {
    // The result reads the other way round from the checkers: nullopt means the signature is good
    // and `body` is set, while a value is the failure the caller returns at once.
    if (line.size() < 2 || line[0] != kind || line[1] != ' ') {
        return Unparsable<Fields>("not a line of its kind");
    }
    // The key comes from the line itself, so a good result proves only that the holder of that key
    // signed it. A caller that expects a certain signer has to compare the key.
    const std::optional<PublicKey> signer = LineSigner(line);
    if (!signer) return Unparsable<Fields>("no signer's key");
    const LineCheck check = CheckSigned(line, *signer, body);
    if (check == LineCheck::kUnparsable) return Unparsable<Fields>("no signature");
    if (check == LineCheck::kBadSignature) {
        Checked<Fields> bad;
        bad.check = LineCheck::kBadSignature;
        return bad;
    }
    return std::nullopt;
}

// For keys that are not the line's signer; the signer's key has already been read by LineSigner
// under the same lower-case rule.
std::optional<PublicKey> LowerKey(std::string_view text) {
    PublicKey key{};
    if (!ParseLowerHex(text, key.data(), key.size())) return std::nullopt;
    return key;
}

}  // namespace

// An unfinished campaign gives an empty string. In RecordLine that would leave two blanks in a
// row, which SplitFields refuses, so only finished campaigns can go into a record line.
std::string OutcomeCode(RunEnding ending) {
    return FinishedCampaign(ending) ? WordsOf(ending).outcome : "";
}

std::string FirstLine() {
    return std::string(kPacketWord) + " " + std::to_string(kPacketFormatVersion);
}

// The version is returned whatever it is, from 1 to 999999, and the caller decides whether it can
// read it. "MARCHFIELD-LEAGUE 2" gives 2; "MARCHFIELD-LEAGUE 02" gives nullopt because of the
// leading zero.
std::optional<int> FirstLineVersion(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The size test comes first, so the index of the blank is inside the line and at least one
    // character is left for the number.
    if (line.size() <= kPacketWord.size() + 1 ||
        line.substr(0, kPacketWord.size()) != kPacketWord || line[kPacketWord.size()] != ' ') {
        return std::nullopt;
    }
    const std::optional<std::int64_t> version =
        ParseDecimal(line.substr(kPacketWord.size() + 1), 999999);
    if (!version || *version < 1) return std::nullopt;
    return static_cast<int>(*version);
}

std::optional<PublicKey> LineSigner(std::string_view line) {
    // The kind is at index 0, a blank at 1, the key's 64 digits at 2 to 65 and a blank at 66, so a
    // line needs at least 67 bytes before these are read.
    if (line.size() < 2 + 64 + 1 || line[1] != ' ' || line[2 + 64] != ' ') return std::nullopt;
    PublicKey key{};
    if (!ParseLowerHex(line.substr(2, 64), key.data(), key.size())) return std::nullopt;
    return key;
}

// The league's name is written as it is, so it has to satisfy LeagueName already, and `origin` has
// to be the key pair of fields.origin, or CheckRecordLine will report a bad signature.
std::string RecordLine(const RecordFields& fields, const KeyPair& origin) {
    std::string name(CutUtf8(fields.name, kNameBytesAtMost));
    // An empty name would leave the body ending in a blank, and the split in CheckRecordLine would
    // fail.
    if (name.empty()) name = "?";
    const std::string body = "R " + KeyText(fields.origin) + " " + fields.league + " " +
                             std::to_string(fields.sequence) + " " + UtcTimeText(fields.endedAt) +
                             " " + OutcomeCode(fields.outcome) + " " + std::to_string(fields.won) +
                             " " + std::to_string(fields.lost) + " " + EncodeNameField(name);
    return Signed(body, origin);
}

Checked<RecordFields> CheckRecordLine(std::string_view line) {
    std::string_view body;
    if (auto early = SignerChecked<RecordFields>(line, 'R', &body)) return *early;
    const auto fields = SplitFields(body);
    // The kind letter counts as a field: R, origin, league, sequence, time, outcome, won, lost and
    // name. The signature is no longer in the body.
    if (!fields || fields->size() != 9) return Unparsable<RecordFields>("not nine fields");
    Checked<RecordFields> checked;
    RecordFields& record = checked.fields;
    // The dereference relies on two earlier steps: SignerChecked has read these same 64 digits as
    // a key, and the count above shows the field exists.
    record.origin = *ParseKeyText((*fields)[1]);
    if (!LeagueName((*fields)[2])) return Unparsable<RecordFields>("the league's name");
    record.league = std::string((*fields)[2]);
    const auto sequence = ParseDecimal((*fields)[3], kSequenceAtMost);
    if (!sequence || *sequence < 1) return Unparsable<RecordFields>("the sequence number");
    record.sequence = *sequence;
    const auto ended = ParseUtcTime((*fields)[4]);
    if (!ended) return Unparsable<RecordFields>("the time it ended");
    record.endedAt = *ended;
    const std::string_view outcome = (*fields)[5];
    // These words have to match the ones OutcomeCode writes; a word changed on one side only makes
    // the records unparsable.
    if (outcome == "won") {
        record.outcome = RunEnding::kWarWon;
    } else if (outcome == "lost") {
        record.outcome = RunEnding::kWarLost;
    } else if (outcome == "surrendered") {
        record.outcome = RunEnding::kSurrendered;
    } else {
        return Unparsable<RecordFields>("the outcome");
    }
    const auto won = ParseDecimal((*fields)[6], kBattlesAtMost);
    const auto lost = ParseDecimal((*fields)[7], kBattlesAtMost);
    if (!won || !lost) return Unparsable<RecordFields>("the battles won or lost");
    record.won = static_cast<int>(*won);
    record.lost = static_cast<int>(*lost);
    const auto name = DecodeNameField((*fields)[8]);
    if (!name) return Unparsable<RecordFields>("the caller's name");
    record.name = *name;
    // Set last: `check` starts as kUnparsable, so a result is good only once all its fields have
    // been parsed.
    checked.check = LineCheck::kGood;
    return checked;
}

// fields.key is the member's key, not the signer's. The line doesn't say who signed it, so the
// reader has to know the hub's key beforehand.
std::string EntryLine(const EntryFields& fields, const KeyPair& hub) {
    std::string name(CutUtf8(fields.name, kNameBytesAtMost));
    if (name.empty()) name = "?";
    const std::string body = "M " + fields.league + " " + std::to_string(fields.version) + " " +
                             fields.address.Text() + " " + KeyText(fields.key) + " " +
                             (fields.removed ? "removed" : "member") + " " +
                             UtcTimeText(fields.since) + " " + EncodeNameField(name);
    return Signed(body, hub);
}

// SignerChecked doesn't fit here, since the third byte of an M line begins the league's name and
// not a key; the kind is therefore tested by hand and the signature checked against `hub`.
Checked<EntryFields> CheckEntryLine(std::string_view line, const PublicKey& hub) {
    if (line.size() < 2 || line[0] != 'M' || line[1] != ' ') {
        return Unparsable<EntryFields>("not a line of its kind");
    }
    std::string_view body;
    const LineCheck check = CheckSigned(line, hub, &body);
    if (check == LineCheck::kUnparsable) return Unparsable<EntryFields>("no signature");
    Checked<EntryFields> checked;
    if (check == LineCheck::kBadSignature) {
        checked.check = LineCheck::kBadSignature;
        return checked;
    }
    const auto fields = SplitFields(body);
    if (!fields || fields->size() != 8) return Unparsable<EntryFields>("not eight fields");
    EntryFields& entry = checked.fields;
    if (!LeagueName((*fields)[1])) return Unparsable<EntryFields>("the league's name");
    entry.league = std::string((*fields)[1]);
    const auto version = ParseDecimal((*fields)[2], kSequenceAtMost);
    if (!version || *version < 1) return Unparsable<EntryFields>("the list's version");
    entry.version = *version;
    const auto address = ParseFtnAddress((*fields)[3]);
    if (!address) return Unparsable<EntryFields>("the address");
    entry.address = *address;
    // The hub's signature covers this key but says nothing of its form, so it can still fail to
    // parse and must be tested, unlike the signer's key in the other checkers.
    const auto key = LowerKey((*fields)[4]);
    if (!key) return Unparsable<EntryFields>("the key");
    entry.key = *key;
    if ((*fields)[5] == "member") {
        entry.removed = false;
    } else if ((*fields)[5] == "removed") {
        entry.removed = true;
    } else {
        return Unparsable<EntryFields>("member or removed");
    }
    const auto since = ParseUtcTime((*fields)[6]);
    if (!since) return Unparsable<EntryFields>("the time");
    entry.since = *since;
    const auto name = DecodeNameField((*fields)[7]);
    if (!name) return Unparsable<EntryFields>("the board's name");
    entry.name = *name;
    checked.check = LineCheck::kGood;
    return checked;
}

// `sender` has to be the key pair of fields.sender, as CheckHeadLine verifies with the key written
// in the line; the same holds for HoldingLine and EndLine.
std::string HeadLine(const HeadFields& fields, const KeyPair& sender) {
    const std::string body = "P " + KeyText(fields.sender) + " " + KeyText(fields.recipient) + " " +
                             fields.league + " " + std::to_string(fields.serial) + " " +
                             std::to_string(fields.ack) + " " + std::to_string(fields.listVersion) +
                             " " + UtcTimeText(fields.written);
    return Signed(body, sender);
}

Checked<HeadFields> CheckHeadLine(std::string_view line) {
    std::string_view body;
    if (auto early = SignerChecked<HeadFields>(line, 'P', &body)) return *early;
    const auto fields = SplitFields(body);
    if (!fields || fields->size() != 8) return Unparsable<HeadFields>("not eight fields");
    Checked<HeadFields> checked;
    HeadFields& head = checked.fields;
    head.sender = *ParseKeyText((*fields)[1]);
    const auto recipient = LowerKey((*fields)[2]);
    if (!recipient) return Unparsable<HeadFields>("the recipient's key");
    head.recipient = *recipient;
    if (!LeagueName((*fields)[3])) return Unparsable<HeadFields>("the league's name");
    head.league = std::string((*fields)[3]);
    const auto serial = ParseDecimal((*fields)[4], kSequenceAtMost);
    const auto ack = ParseDecimal((*fields)[5], kSequenceAtMost);
    const auto version = ParseDecimal((*fields)[6], kSequenceAtMost);
    const auto written = ParseUtcTime((*fields)[7]);
    // A serial starts at 1, while `ack` and `listVersion` may be 0.
    if (!serial || *serial < 1 || !ack || !version || !written) {
        return Unparsable<HeadFields>("a number or the time");
    }
    head.serial = *serial;
    head.ack = *ack;
    head.listVersion = *version;
    head.written = *written;
    checked.check = LineCheck::kGood;
    return checked;
}

std::string HoldingLine(const HoldingFields& fields, const KeyPair& sender) {
    const std::string body = "H " + KeyText(fields.sender) + " " + std::to_string(fields.serial) +
                             " " + KeyText(fields.origin) + " " + std::to_string(fields.upTo);
    return Signed(body, sender);
}

// Two keys stand in this line: the sender's, which signed it, and the origin's, which is only
// data. `upTo` may be 0.
Checked<HoldingFields> CheckHoldingLine(std::string_view line) {
    std::string_view body;
    if (auto early = SignerChecked<HoldingFields>(line, 'H', &body)) return *early;
    const auto fields = SplitFields(body);
    if (!fields || fields->size() != 5) return Unparsable<HoldingFields>("not five fields");
    Checked<HoldingFields> checked;
    checked.fields.sender = *ParseKeyText((*fields)[1]);
    const auto serial = ParseDecimal((*fields)[2], kSequenceAtMost);
    const auto origin = LowerKey((*fields)[3]);
    const auto upTo = ParseDecimal((*fields)[4], kSequenceAtMost);
    // All three are parsed before this one test, so the reason doesn't tell which of them failed.
    if (!serial || !origin || !upTo) return Unparsable<HoldingFields>("a field");
    checked.fields.serial = *serial;
    checked.fields.origin = *origin;
    checked.fields.upTo = *upTo;
    checked.check = LineCheck::kGood;
    return checked;
}

std::string EndLine(const EndFields& fields, const KeyPair& sender) {
    const std::string body = "Z " + KeyText(fields.sender) + " " + std::to_string(fields.serial) +
                             " " + std::to_string(fields.count);
    return Signed(body, sender);
}

// A count of 0 is accepted. The number is only parsed here; comparing it with the lines received
// is left to the caller.
Checked<EndFields> CheckEndLine(std::string_view line) {
    std::string_view body;
    if (auto early = SignerChecked<EndFields>(line, 'Z', &body)) return *early;
    const auto fields = SplitFields(body);
    if (!fields || fields->size() != 4) return Unparsable<EndFields>("not four fields");
    Checked<EndFields> checked;
    checked.fields.sender = *ParseKeyText((*fields)[1]);
    const auto serial = ParseDecimal((*fields)[2], kSequenceAtMost);
    const auto count = ParseDecimal((*fields)[3], kSequenceAtMost);
    if (!serial || !count) return Unparsable<EndFields>("a field");
    checked.fields.serial = *serial;
    checked.fields.count = *count;
    checked.check = LineCheck::kGood;
    return checked;
}

}  // namespace marchfield::league
