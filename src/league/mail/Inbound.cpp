#include "league/mail/Inbound.h"

#include <optional>

#include "league/mail/FileSystem.h"

namespace marchfield::league {

std::vector<InboundPacket> FindPackets(const std::vector<std::string>& inbounds,
                                       const PacketTests& tests,
                                       std::vector<std::string>& failures) {
    std::vector<InboundPacket> packets;
    for (const std::string& inbound : inbounds) {
        // A folder that is not there is a mistake in the configuration, not an empty inbound.
        if (!IsFolder(inbound)) {
            failures.push_back("inbound '" + inbound + "' is not a folder");
            continue;
        }
        std::string failure;
        const std::optional<std::vector<FolderEntry>> files = RegularFiles(inbound, failure);
        if (!files) {
            failures.push_back(failure);
            continue;
        }
        for (const FolderEntry& file : *files) {
            // A leading dot is a file still arriving (or a mailer's own).
            if (file.name.empty() || file.name[0] == '.' || !tests.name(file.name)) continue;
            const std::string path = inbound + "/" + file.name;
            std::string unread;
            const std::optional<std::string> first = ReadFirstLine(path, kFirstLineLimit, unread);
            if (!first || !tests.firstLine(*first)) continue;
            packets.push_back({path, file.name, file.size});
        }
    }
    return packets;
}

}  // namespace marchfield::league
