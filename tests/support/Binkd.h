// One board's real binkd (Debian's), as an end-to-end test runs it: a configuration, outbound,
// inbounds, pid file and log of its own under the test's folder, a server listening on a loopback
// port the test picked, and polls run to their end. The server is this object's own process
// group, stopped with the object whatever way the test ends (and by the kernel when the test's
// process is killed outright); no other binkd is ever touched.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace marchfield::test {

// binkd's full path (found at configure time), or empty when the machine has none.
std::string BinkdProgram();

// A port on 127.0.0.1 that nothing listens on at the moment of asking.
int FreeLoopbackPort();

// A peer as a binkd `node` line names it.
struct BinkdNode {
    std::string address;  // zone:net/node[.point]
    int port = 0;         // on 127.0.0.1
    std::string password;
};

// What one `binkd -p -P ADDRESS...` did.
struct BinkdPoll {
    int status = -1;                    // its exit status; -1 when it had to be killed
    std::chrono::milliseconds took{0};  // for the report only: no test judges a speed
    std::string log;                    // the lines it added to the log
    // Its calls that were refused, and its sessions that ended well.
    int Refused() const { return Count("failed: Connection refused"); }
    int SessionsDone() const { return Count("] done (to "); }

  private:
    int Count(const std::string& what) const;
};

class BinkdMailer {
  public:
    // Makes `root` with the outbound, the inbounds and the temporary inbound in it; nothing runs
    // yet. `zone` is the default zone of the outbound (binkd's `domain` line): other zones are the
    // folders outbound.ZZZ beside it.
    BinkdMailer(std::filesystem::path root, std::string address, int zone, std::string sysname);
    ~BinkdMailer();
    BinkdMailer(const BinkdMailer&) = delete;
    BinkdMailer& operator=(const BinkdMailer&) = delete;

    const std::string& Address() const { return address_; }
    int Port() const { return port_; }
    std::filesystem::path Outbound() const { return root_ / "outbound"; }
    std::filesystem::path Inbound() const { return root_ / "inbound"; }
    std::filesystem::path NonsecureInbound() const { return root_ / "inbound-nonsecure"; }
    std::filesystem::path ConfigPath() const { return root_ / "binkd.cfg"; }
    std::filesystem::path LogPath() const { return root_ / "binkd.log"; }
    // The folder the outbound's flow files for `address` are in (its zone's, a point's .pnt).
    std::filesystem::path FlowFolder(const std::string& address) const;
    // `address`'s flow file of normal flavour (NNNNnnnn.flo, 0000PPPP.flo for a point).
    std::filesystem::path FlowFile(const std::string& address) const;

    // Adds a peer, or changes the one of that address; the configuration is written again (the
    // next poll reads it; a running server keeps the passwords it started with).
    void SetNode(const BinkdNode& node);
    const std::vector<BinkdNode>& Nodes() const { return nodes_; }

    // Starts `binkd -s` on its port (another free one when that was taken meanwhile: the peers'
    // node lines must then be set again) and waits until it listens. A server knows the
    // passwords of the nodes set before it starts. False, with the reason in the test's failures,
    // when it never listens.
    bool StartServer();
    // Stops the server and every session it forked; waits until they are gone.
    void StopServer();
    bool ServerRunning() const { return server_ > 0; }

    // Calls every node of `addresses` (`binkd -p -P ADDRESS... CFG`), and any other node it has
    // files for (binkd's client calls every node with something in the outbound), and waits
    // for the poll to end.
    BinkdPoll Poll(const std::vector<std::string>& addresses);

    // The configuration as written now.
    std::string ConfigText() const;

  private:
    void WriteConfig() const;

    std::filesystem::path root_;
    std::string address_;
    int zone_;
    std::string sysname_;
    int port_;  // picked free when made
    std::vector<BinkdNode> nodes_;
    pid_t server_ = -1;
};

}  // namespace marchfield::test
