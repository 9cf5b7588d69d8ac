/*
 * Keeps each peer's packets in a folder named after its address. Put creates that folder and
 * writes into it, WaitingEntries lists it, and Waiting turns the listing into absolute paths. The
 * object holds just the spool's path, so each listing reads the folder again.
 */
#include "league/mail/Spool.h"

namespace marchfield::league {

std::string Spool::PeerFolder(const NodeAddress& peer) const {
    std::string name = std::to_string(peer.zone) + "-" + std::to_string(peer.net) + "-" +
                       std::to_string(peer.node);
    // Zone 2, net 30, node 4 gives "2-30-4", and its point 7 gives "2-30-4-7"; point 0 adds no
    // part.
    if (peer.point != 0) name += "-" + std::to_string(peer.point);
    return folder_ + "/" + name;
}

bool Spool::Put(const NodeAddress& peer, const std::string& name, const std::string& bytes,
                std::string& failure) {
    const std::string folder = PeerFolder(peer);
    // The mailer reads the packets as whatever user it runs as; they hold nothing secret.
    return MakeFolders(folder, failure) && WriteFileAtomically(folder, name, bytes, 0644, failure);
}

std::optional<std::vector<FolderEntry>> Spool::WaitingEntries(const NodeAddress& peer,
                                                              std::string& failure) const {
    std::optional<std::vector<FolderEntry>> files = RegularFiles(PeerFolder(peer), failure);
    if (!files) return std::nullopt;
    std::vector<FolderEntry> packets;
    for (FolderEntry& file : *files) {
        // A leading dot is a packet still being written.
        if (!file.name.empty() && file.name[0] != '.') packets.push_back(std::move(file));
    }
    return packets;
}

std::optional<std::vector<std::string>> Spool::Waiting(const NodeAddress& peer,
                                                       std::string& failure) const {
    const std::optional<std::vector<FolderEntry>> entries = WaitingEntries(peer, failure);
    if (!entries) return std::nullopt;
    // Made absolute so that the paths hold for a reader with another working directory.
    const std::string folder = AbsolutePath(PeerFolder(peer));
    std::vector<std::string> paths;
    for (const FolderEntry& entry : *entries) paths.push_back(folder + "/" + entry.name);
    return paths;
}

}  // namespace marchfield::league
