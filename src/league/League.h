// A league across boards: the standings of many boards shared over their own FTN network. Each
// finished campaign is a record signed by the board it was played on; packets of records travel
// between a hub and its members as files the boards' mailer carries. This header is the league's
// whole surface for the commands and the mailer side: the configuration, the board's key, the
// member line and list, the store's league tables, taking a packet in and what is due to a peer.
// The packet format itself is described for other implementers in doc/league-packets.md.
//
// Failures come back as text, never as exceptions. Times are seconds since the epoch (UTC).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Records.h"
#include "records/Store.h"

namespace marchfield::league {

inline constexpr int kPacketFormatVersion = 1;
inline constexpr const char* kConfigFileName = "LEAGUE.CFG";
inline constexpr const char* kKeyFileName = "league.key";
// The extension of a league packet's file name (matched without letter case).
inline constexpr const char* kPacketExtension = "mfl";
// Records written into one packet at most, so neither side ever holds a large packet.
inline constexpr int kRecordsPerPacket = 500;

// ---- Addresses and keys ----

// An FTN address, zone:net/node or zone:net/node.point. Zones are 1 to 4095 (three hexadecimal
// digits name another zone's outbound), nets, nodes and points 0 to 65535.
struct FtnAddress {
    int zone = 0, net = 0, node = 0, point = 0;
    std::string Text() const;  // "21:1/100", "21:1/100.7" (no ".0")
    bool operator==(const FtnAddress&) const = default;
};
std::optional<FtnAddress> ParseFtnAddress(std::string_view text);

using PublicKey = std::array<unsigned char, 32>;
// 64 lower-case hexadecimal digits; the parse takes either case.
std::string KeyText(const PublicKey& key);
std::optional<PublicKey> ParseKeyText(std::string_view text);

// ---- LEAGUE.CFG ----

enum class Role { kMember, kHub };

struct LeagueConfig {
    std::string league;  // 1 to 8 ASCII letters and digits, as written
    Role role = Role::kMember;
    FtnAddress address;               // this board's
    FtnAddress hub;                   // on the hub, its own address
    std::optional<PublicKey> hubKey;  // on a member, required; on the hub, absent
    std::string outbound;             // the BSO outbound of this board's zone
    std::vector<std::string> inbounds;
};

struct ConfigResult {
    enum class Status { kRead, kMissing, kBad };
    Status status = Status::kMissing;
    LeagueConfig config;
    // kMissing and kBad: one line for standard error, e.g.
    // "LEAGUE.CFG line 4: role must be member or hub, not 'boss'".
    std::string error;
};

// Reads DIR/LEAGUE.CFG. A missing file is kMissing ("no league").
ConfigResult ReadLeagueConfig(const std::string& dir);
// The parse alone; fileName is how the error names the file.
ConfigResult ParseLeagueConfig(std::string_view text, const std::string& fileName);

// ---- The board's key pair ----

class KeyPair {
  public:
    const PublicKey& Public() const { return public_; }
    // The 64-byte Ed25519 signature of exactly these bytes.
    std::array<unsigned char, 64> Sign(std::string_view bytes) const;
    // Builds the pair from its 32-byte seed.
    static KeyPair FromSeed(const std::array<unsigned char, 32>& seed);

  private:
    PublicKey public_{};
    std::array<unsigned char, 64> secret_{};
};

bool Verify(const PublicKey& key, std::string_view bytes, std::string_view signature);

struct KeyResult {
    enum class Status { kMade, kLoaded, kMissing, kFailed };
    Status status = Status::kFailed;
    std::optional<KeyPair> key;
    std::string failure;  // one line, never holding the secret
};

// Loads DIR/league.key, or makes it (mode 0600, O_EXCL, never overwritten) when there is none.
KeyResult MakeOrLoadKey(const std::string& dir);
// Loads DIR/league.key only (kMissing when there is none).
KeyResult LoadKey(const std::string& dir);

// ---- The member line ----

// What a member's sysop sends the hub's sysop: "marchfield-member CWL 21:1/100 KEY Board%20Name".
struct MemberLine {
    std::string league;
    FtnAddress address;
    PublicKey key{};
    std::string boardName;  // UTF-8
};
std::string MemberLineText(const MemberLine& line);
// nullopt with *why set when the line does not parse.
std::optional<MemberLine> ParseMemberLine(std::string_view text, std::string* why);

// A board name or caller name from the drop files and PINEWOOD.CFG (code page 437 bytes) as
// UTF-8; control bytes become their code page 437 glyphs, so the text holds no control character.
std::string Cp437ToUtf8(std::string_view bytes);

// ---- The board as the league sees it ----

struct Board {
    LeagueConfig config;
    KeyPair key;
    std::string boardName;  // code page 437 bytes, from PINEWOOD.CFG (BoardNameFromConfig)
    // The hub's key: the configured one on a member, the board's own on the hub.
    PublicKey HubKey() const;
};

// An entry of the member list, as the hub signed it.
struct Member {
    PublicKey key{};
    FtnAddress address;
    std::string boardName;  // UTF-8
    std::int64_t version = 0;
    bool removed = false;
    std::int64_t since = 0;  // added, or removed when `removed`
};

// A board this one exchanges packets with: the hub for a member, each member for the hub.
struct Peer {
    FtnAddress address;
    PublicKey key{};
};

// What a board holds of one origin, for --league-status.
struct OriginHolding {
    PublicKey origin{};
    FtnAddress address;     // from the member list (zero when unknown)
    std::string boardName;  // UTF-8, from the member list
    std::int64_t records = 0;
    std::int64_t upTo = 0;     // every record 1..upTo held
    std::int64_t highest = 0;  // the highest sequence held; a gap when above upTo
};

struct PeerState {
    Peer peer;
    std::int64_t lastHeard = 0;  // 0: never
    std::int64_t packetsSent = 0;
};

// One row of the league's standings: each caller once per board.
struct StandingRow {
    int rank = 0;
    std::string name;   // UTF-8
    std::string board;  // UTF-8
    FtnAddress address;
    int won = 0, lost = 0;
    RunEnding outcome = RunEnding::kNotEnded;  // kWarWon, kWarLost or kSurrendered
    int campaigns = 0;
    std::string date;  // the best campaign's end, YYYY-MM-DD (UTC)
};

// The league's tables in the board's store (names prefixed league_). Opened on a store already
// open for writing through the store's own path.
class LeagueStore {
  public:
    LeagueStore(Store& store, Board board);
    ~LeagueStore();
    LeagueStore(const LeagueStore&) = delete;
    LeagueStore& operator=(const LeagueStore&) = delete;

    // Makes the league tables when they are missing. False: Failure() says why.
    bool Open();
    // For reading only (the standings, the status), on a store opened read-only: makes
    // nothing, and a store without the league's tables reads as a league holding nothing.
    bool OpenForReading();
    const std::string& Failure() const;
    bool Busy() const;  // the last failure was the store held by another past the busy time
    const Board& GetBoard() const;

    // The hub's member list. Add signs a new entry (replacing an entry of the same key, and
    // removing another key at the same address); Remove signs the removal of the address.
    // nullopt / false: Failure() says why (e.g. "no member at 21:1/5").
    std::optional<Member> AddMember(const MemberLine& line, std::int64_t now);
    bool RemoveMember(const FtnAddress& address, std::int64_t now);
    // The latest entry of every board the list ever named (removed ones included).
    std::optional<std::vector<Member>> Members();

    // The peers: the hub for a member, every member not removed for the hub.
    std::optional<std::vector<PeerState>> Peers();
    std::optional<std::vector<OriginHolding>> Holdings();
    std::optional<std::vector<StandingRow>> Standings(int top);  // top < 0: all
    // The records owed to the peer now (what its latest holdings lack), sending nothing.
    std::optional<std::int64_t> RecordsOwed(const Peer& peer);

    // For the implementation.
    struct Impl;
    Impl& Internals();

  private:
    std::unique_ptr<Impl> impl_;
};

// ---- Taking a packet in ----

inline constexpr std::size_t kReasonsKept = 100;

struct TakeResult {
    bool taken = false;        // the packet was read and its lines handled (in one transaction)
    bool notLeague = false;    // not a league packet of this format at all: leave the file alone
    bool otherLeague = false;  // a league packet of another league: leave the file alone
    bool held = false;         // a newer format version: keep it aside unopened
    int heldVersion = 0;
    bool storeFailed = false;  // nothing of it was taken; `failure` says why
    bool busy = false;         // the store was busy: try again
    std::string failure;
    std::optional<Peer> from;  // the sender, when its packet line held
    int newRecords = 0, alreadyHeld = 0, refused = 0, conflicts = 0, newMembers = 0;
    // This board's own records that came back with other bytes than it held: the board was
    // restored from an old copy and numbered a campaign again. The one that came back is kept,
    // and the board's campaign is numbered anew by the next NumberOwnRecords.
    int renumbered = 0;
    // One reason per refused line or conflict (the first kReasonsKept of them), e.g.
    // "bad signature from 21:1/3", "conflict: record 7 of 21:1/3 already held with other bytes",
    // "line 9 from 21:1/3 does not parse (the outcome)".
    std::vector<std::string> refusals;
};

// Takes one packet in one transaction: the store is as before it or as after it.
TakeResult TakePacket(LeagueStore& store, std::string_view bytes, std::int64_t now);
// The same, read line by line (memory bounded whatever the packet's size).
TakeResult TakePacket(LeagueStore& store, std::istream& in, std::int64_t now);

// ---- The board's own records ----

// Numbers the store's finished campaigns (won, lost, surrendered) that have no record yet, each
// after the highest sequence of this board known anywhere, and signs them. Returns how many were
// numbered, or nullopt (Failure() says why).
std::optional<int> NumberOwnRecords(LeagueStore& store, std::int64_t now);

// ---- What is due to a peer ----

struct OutgoingPacket {
    std::string name;  // 8 letters and digits, ".mfl"; unique per contents
    std::string bytes;
    int records = 0;
    std::int64_t firstSequence = 0, lastSequence = 0;  // of the records in it (0 when none)
};

struct DueOptions {
    // Send the board's holdings even when no record or entry is due: the step sets this when no
    // packet of this board waits unsent for that peer, so a peer always learns what is missing.
    bool report = true;
};

// Builds every packet due to the peer, one at a time, and hands each to `send`; a packet counts
// as sent only when `send` returned true (the first false ends the call with true). False: the
// store failed (Failure() says why).
bool PacketsDue(LeagueStore& store, const Peer& peer, const DueOptions& options,
                const std::function<bool(const OutgoingPacket&)>& send, std::int64_t now);
// The same, gathered (for tests and small leagues).
std::optional<std::vector<OutgoingPacket>> PacketsDue(LeagueStore& store, const Peer& peer,
                                                      std::int64_t now,
                                                      const DueOptions& options = {});

}  // namespace marchfield::league
