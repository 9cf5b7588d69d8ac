// Finding this league's packets among everything a mailer leaves in its inbounds. A file is a
// candidate by its name (mailers change names' letter case, so the test must not care) and is
// one of ours only when its first line says so; every other file (echomail bundles, .pkt, TIC
// files, nodelists, another league's packets) is only ever looked at by name, never opened for
// writing, moved or removed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace marchfield::league {

struct InboundPacket {
    std::string path;  // the inbound's path joined with the name
    std::string name;  // as the mailer left it
    std::int64_t size = 0;
};

struct PacketTests {
    // The name could be one of this league's packets, in any letter case.
    std::function<bool(std::string_view name)> name;
    // The packet's first line (without its line end) is this league's.
    std::function<bool(std::string_view firstLine)> firstLine;
};

// This league's packets in the inbounds, in the order the inbounds are given and by name within
// each. A folder that cannot be read adds its reason to `failures` and the others are still
// read.
std::vector<InboundPacket> FindPackets(const std::vector<std::string>& inbounds,
                                       const PacketTests& tests,
                                       std::vector<std::string>& failures);

// The first line of a packet is never longer than this.
inline constexpr std::size_t kFirstLineLimit = 512;

}  // namespace marchfield::league
