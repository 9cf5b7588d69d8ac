// The league benchmark's helper: plays the hub's part through the league's own code, so that the
// member measured takes packets exactly as a hub sends them without the hub writing a year of
// records for every other member too, and verifies a set of packets' signatures alone with the
// same library, as the baseline of the member's step.
//   league_hub take DIR PACKET...       the hub in DIR takes the packets in
//   league_hub send DIR ADDRESS FOLDER  writes what is due to the member at ADDRESS into FOLDER
//   league_hub verify PACKET...         verifies every signed line's signature, nothing else
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "league/League.h"
#include "records/Store.h"

using namespace marchfield;
using namespace marchfield::league;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: league_hub take DIR PACKET... | send DIR ADDRESS FOLDER | verify "
                 "PACKET...\n");
    return 64;
}

int Verify(int count, char** paths) {
    if (sodium_init() < 0) return 70;
    long verified = 0, failed = 0;
    for (int i = 0; i < count; ++i) {
        const std::string bytes = ReadAll(paths[i]);
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t end = bytes.find('\n', at);
            if (end == std::string::npos) end = bytes.size();
            const std::string_view line(bytes.data() + at, end - at);
            at = end + 1;
            // Lines whose signer's key is at the third byte: records, holdings, head and end.
            if (line.size() < 2 + 64 + 1 + 128 || line[1] != ' ') continue;
            unsigned char key[32], signature[64];
            const std::size_t blank = line.rfind(' ');
            if (sodium_hex2bin(key, sizeof key, line.data() + 2, 64, nullptr, nullptr, nullptr) !=
                    0 ||
                sodium_hex2bin(signature, sizeof signature, line.data() + blank + 1, 128, nullptr,
                               nullptr, nullptr) != 0) {
                continue;
            }
            if (crypto_sign_verify_detached(signature,
                                            reinterpret_cast<const unsigned char*>(line.data()),
                                            blank, key) == 0) {
                ++verified;
            } else {
                ++failed;
            }
        }
    }
    std::printf("verified %ld signatures, %ld bad\n", verified, failed);
    return failed == 0 ? 0 : 65;
}

bool OpenBoard(const std::string& dir, Store& store, std::unique_ptr<LeagueStore>& league) {
    if (::chdir(dir.c_str()) != 0) return false;
    const ConfigResult config = ReadLeagueConfig(".");
    const KeyResult key = LoadKey(".");
    if (config.status != ConfigResult::Status::kRead || !key.key) {
        std::fprintf(stderr, "league_hub: %s%s\n", config.error.c_str(), key.failure.c_str());
        return false;
    }
    if (store.Open("marchfield.db", Store::Mode::kWrite, 3000) != Store::OpenResult::kOpen) {
        std::fprintf(stderr, "league_hub: %s\n", store.Failure().c_str());
        return false;
    }
    league = std::make_unique<LeagueStore>(store, Board{config.config, *key.key, "Hub"});
    if (!league->Open()) {
        std::fprintf(stderr, "league_hub: %s\n", league->Failure().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "verify") return Verify(argc - 2, argv + 2);
    if (argc < 4) return Usage();
    std::vector<std::string> files;
    for (int i = 3; i < argc; ++i) {
        // Paths are taken before the helper moves into the hub's folder.
        files.push_back(
            argv[i][0] == '/' ? argv[i] : std::filesystem::current_path().string() + "/" + argv[i]);
    }
    Store store;
    std::unique_ptr<LeagueStore> league;
    if (!OpenBoard(argv[2], store, league)) return 74;
    const std::int64_t now = std::time(nullptr);
    if (command == "take") {
        long records = 0;
        for (const std::string& file : files) {
            const TakeResult result = TakePacket(*league, ReadAll(file), now);
            if (!result.taken) {
                std::fprintf(stderr, "league_hub: %s not taken: %s\n", file.c_str(),
                             result.failure.c_str());
                return 65;
            }
            records += result.newRecords;
        }
        std::printf("took %zu packets, %ld new records\n", files.size(), records);
        return 0;
    }
    if (command == "send" && files.size() == 2) {
        const std::optional<FtnAddress> address = ParseFtnAddress(argv[3]);
        const auto peers = league->Peers();
        if (!address || !peers) return 65;
        for (const PeerState& state : *peers) {
            if (!(state.peer.address == *address)) continue;
            long packets = 0;
            const bool good = PacketsDue(
                *league, state.peer, DueOptions{},
                [&](const OutgoingPacket& packet) {
                    std::ofstream out(files[1] + "/" + packet.name, std::ios::binary);
                    out << packet.bytes;
                    ++packets;
                    return static_cast<bool>(out);
                },
                now);
            std::printf("sent %ld packets\n", packets);
            return good ? 0 : 74;
        }
        std::fprintf(stderr, "league_hub: no member at %s\n", argv[3]);
        return 65;
    }
    return Usage();
}
