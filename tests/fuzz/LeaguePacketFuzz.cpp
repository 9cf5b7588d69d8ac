// Random packets through the league's reader and merge, on a hub's real store. Whatever the
// bytes: nothing crashes, every line is counted at most once, a packet taken a second time adds
// no record, and every name the standings hold is valid UTF-8 without a control character.
//
// The input's first byte picks how its lines are read: bit 0 clear, as they are (signatures must
// hold, so the reader's checks are what is reached); bit 0 set, each line is a body signed here
// first (by the member for R, P, H and Z lines, by the hub for M lines), so the field parsers
// behind the signatures are reached too.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "league/League.h"
#include "league/LeagueText.h"
#include "records/Store.h"

namespace {

using namespace marchfield;
using namespace marchfield::league;

void Check(bool condition) {
    if (!condition) std::abort();
}

KeyPair KeyOfSeed(unsigned char seed) {
    std::array<unsigned char, 32> bytes{};
    bytes.fill(seed);
    return KeyPair::FromSeed(bytes);
}

struct Hub {
    Hub() {
        char name[] = "/tmp/marchfield-league-fuzz-XXXXXX";
        folder = ::mkdtemp(name);
        Board board;
        board.config.league = "CWL";
        board.config.role = Role::kHub;
        board.config.address = *ParseFtnAddress("21:1/100");
        board.config.hub = board.config.address;
        board.key = KeyOfSeed(1);
        board.boardName = "Fuzz Hub";
        Check(store.Open(folder + "/marchfield.db", Store::Mode::kWrite, 1000) ==
              Store::OpenResult::kOpen);
        league = std::make_unique<LeagueStore>(store, board);
        Check(league->Open());
        MemberLine member{"CWL", *ParseFtnAddress("21:1/101"), KeyOfSeed(2).Public(), "Member"};
        Check(league->AddMember(member, 1798675200).has_value());
    }
    ~Hub() {
        league.reset();
        store.Close();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    Store store;
    std::unique_ptr<LeagueStore> league;
};

Hub& TheHub() {
    static Hub hub;
    return hub;
}

std::string Signed(std::string_view input) {
    static const KeyPair member = KeyOfSeed(2);
    static const KeyPair hub = KeyOfSeed(1);
    std::string packet;
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        std::string body(input.substr(start, end - start));
        if (!body.empty() && body[0] != 'M' && start > 0) {
            // The signer's key where the reader looks for it.
            const std::string key = KeyText(member.Public());
            if (body.size() >= 2) body.replace(2, std::min<std::size_t>(64, body.size() - 2), key);
        }
        if (start > 0 && !body.empty()) {
            const auto signature = (body[0] == 'M' ? hub : member).Sign(body);
            body += " " + HexText(signature.data(), signature.size());
        }
        packet += body;
        if (end < input.size()) packet += '\n';
        start = end + 1;
    }
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 256 * 1024) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string packet = (data[0] & 1) != 0 ? Signed(input) : std::string(input);
    Hub& hub = TheHub();
    std::size_t lines = 0;
    for (const char c : packet) lines += c == '\n' ? 1 : 0;
    const TakeResult first = TakePacket(*hub.league, packet, 1798675200);
    Check(!first.storeFailed);
    Check(static_cast<std::size_t>(first.newRecords + first.alreadyHeld + first.refused +
                                   first.conflicts) <= lines + 1);
    const TakeResult second = TakePacket(*hub.league, packet, 1798675200);
    Check(second.newRecords == 0 || second.renumbered > 0);
    const auto standings = hub.league->Standings(-1);
    Check(standings.has_value());
    for (const StandingRow& row : *standings) {
        Check(ValidUtf8(row.name) && !row.name.empty());
        for (const char c : row.name) {
            Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        }
    }
    const auto holdings = hub.league->Holdings();
    Check(holdings.has_value());
    for (const OriginHolding& holding : *holdings) Check(holding.upTo <= holding.highest);
    return 0;
}
