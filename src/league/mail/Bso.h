// Handing files to the mailer the BinkleyTerm-style outbound way: a flow file per node that
// names each file by its absolute path, `^` in front so the mailer deletes it once it is sent.
// The outbound given is the default zone's; another zone's is the folder `OUTBOUND.ZZZ` beside
// it, a point's flow file sits in `NNNNnnnn.pnt/`. The node's `.bsy` is taken exclusively while
// its flow file changes: a mailer (or another step) holding it means "busy, come back later".
#pragma once

#include <string>
#include <vector>

namespace marchfield::league {

struct NodeAddress {
    int zone = 0, net = 0, node = 0, point = 0;
};

// "zone:net/node" or "zone:net/node.point" (a point of 0 is left out).
std::string AddressText(const NodeAddress& address);

// Where one node's files are in the outbound.
struct FlowPaths {
    std::string folder;  // the folder of the flow file (made when missing)
    std::string flow;    // .../NNNNnnnn.flo or .../NNNNnnnn.pnt/0000PPPP.flo
    std::string busy;    // the .bsy beside it
};

// `outbound` is the default zone's outbound folder; `defaultZone` the zone it is for.
FlowPaths FlowPathsOf(const std::string& outbound, int defaultZone, const NodeAddress& node);

enum class HandOver {
    kHanded,  // every file is named in the node's flow file
    kBusy,    // the node's .bsy is held: nothing was changed, try at the next step
    kFailed,  // the outbound could not be written (`failure` says why)
};

// Names every file of `files` (absolute paths) in the node's flow file with `^`, each at most
// once however often it is handed over, under the node's .bsy.
HandOver HandToMailer(const FlowPaths& paths, const std::vector<std::string>& files,
                      std::string& failure);

// The files a node's flow file names (without their prefixes), as they wait to be sent; a line
// already sent (`~`) is left out. Empty when there is no flow file.
std::vector<std::string> FilesNamedIn(const std::string& flowFile);

}  // namespace marchfield::league
