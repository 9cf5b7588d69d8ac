// The lines of a league packet, each written one way and read back strictly: every signed line
// is "FIELDS SIGNATURE", the signature (128 hexadecimal digits) made over exactly the bytes
// before its blank, and checked over those raw bytes before any field is parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "league/League.h"

namespace marchfield::league {

inline constexpr std::string_view kPacketWord = "MARCHFIELD-LEAGUE";
inline constexpr std::int64_t kSequenceAtMost = 999999999999999;  // fifteen digits
inline constexpr std::int64_t kBattlesAtMost = 999;
inline constexpr std::size_t kLineBytesAtMost = 4096;

enum class LineCheck { kGood, kBadSignature, kUnparsable };

struct RecordFields {
    PublicKey origin{};
    std::string league;
    std::int64_t sequence = 0;
    std::int64_t endedAt = 0;
    RunEnding outcome = RunEnding::kWarWon;
    int won = 0, lost = 0;
    std::string name;  // UTF-8
};

struct EntryFields {
    std::string league;
    std::int64_t version = 0;
    FtnAddress address;
    PublicKey key{};
    bool removed = false;
    std::int64_t since = 0;
    std::string name;  // UTF-8
};

struct HeadFields {
    PublicKey sender{}, recipient{};
    std::string league;
    std::int64_t serial = 0, ack = 0, listVersion = 0, written = 0;
};

struct HoldingFields {
    PublicKey sender{};
    std::int64_t serial = 0;
    PublicKey origin{};
    std::int64_t upTo = 0;
};

struct EndFields {
    PublicKey sender{};
    std::int64_t serial = 0;
    std::int64_t count = 0;
};

template <typename Fields>
struct Checked {
    LineCheck check = LineCheck::kUnparsable;
    Fields fields;
    std::string why;  // for kUnparsable
};

std::string FirstLine();  // "MARCHFIELD-LEAGUE 1"
// The version a first line names, or nullopt when it is not a league packet's first line.
std::optional<int> FirstLineVersion(std::string_view line);

// The lines without their line end. The record's name is cut to kNameBytesAtMost bytes.
std::string RecordLine(const RecordFields& fields, const KeyPair& origin);
std::string EntryLine(const EntryFields& fields, const KeyPair& hub);
std::string HeadLine(const HeadFields& fields, const KeyPair& sender);
std::string HoldingLine(const HoldingFields& fields, const KeyPair& sender);
std::string EndLine(const EndFields& fields, const KeyPair& sender);

// The signer of R, P, H and Z lines is the key at the line's third byte.
Checked<RecordFields> CheckRecordLine(std::string_view line);
Checked<EntryFields> CheckEntryLine(std::string_view line, const PublicKey& hub);
Checked<HeadFields> CheckHeadLine(std::string_view line);
Checked<HoldingFields> CheckHoldingLine(std::string_view line);
Checked<EndFields> CheckEndLine(std::string_view line);

// The key a line names at its third byte, when it has one.
std::optional<PublicKey> LineSigner(std::string_view line);

std::string OutcomeCode(RunEnding ending);  // "won", "lost", "surrendered"

}  // namespace marchfield::league
