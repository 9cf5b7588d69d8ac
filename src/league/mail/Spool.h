// The league's spool: the packets written for each peer, in a folder of that peer's under
// `league/spool/`, until the mailer has sent them (and deleted them, as the flow file's `^`
// tells it). A packet is written under a temporary name and renamed: the name is the commit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "league/mail/Bso.h"
#include "league/mail/FileSystem.h"

namespace marchfield::league {

class Spool {
  public:
    // `folder` is the spool itself (the door's `league/spool`).
    explicit Spool(std::string folder) : folder_(std::move(folder)) {}

    // The peer's own folder: "ZONE-NET-NODE" or "ZONE-NET-NODE-POINT".
    std::string PeerFolder(const NodeAddress& peer) const;

    // Writes one packet for the peer (a packet of the same name is replaced).
    bool Put(const NodeAddress& peer, const std::string& name, const std::string& bytes,
             std::string& failure);

    // The peer's packets still in the spool, by absolute path, in name order.
    std::optional<std::vector<std::string>> Waiting(const NodeAddress& peer,
                                                    std::string& failure) const;
    // The same with their sizes.
    std::optional<std::vector<FolderEntry>> WaitingEntries(const NodeAddress& peer,
                                                           std::string& failure) const;

  private:
    std::string folder_;
};

}  // namespace marchfield::league
