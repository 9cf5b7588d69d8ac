/*
 * Runs a real binkd as child processes of the test and learns from its log what it did. Spawn
 * starts the program at the head of a process group, and EndGroup later clears that group and
 * reaps the leader, for the server and for polls alike. The mailer and binkd share a configuration
 * file: the constructor, SetNode and StartServer rewrite it, and binkd gets its path as the last
 * argument. The log's size is noted before each start, so that lines of earlier runs are not taken
 * for new ones.
 */
#include "support/Binkd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/DropFileFolder.h"
#include "support/E2eTest.h"

namespace marchfield::test {

namespace {

// A poll on loopback ends in well under a second; this only keeps a hung one from hanging the
// test.
constexpr std::chrono::seconds kPollTimeout{60};
constexpr int kStartAttempts = 5;

// Parts missing from the text stay 0; point 0 stands for the node itself, which the flow file
// names depend on.
struct FtnAddress {
    int zone = 0, net = 0, node = 0, point = 0;
};

// Splits "2:5020/100.7" into 2, 5020, 100 and 7. The separators are read but not compared, so the
// text must already have this form.
FtnAddress ParseAddress(const std::string& text) {
    FtnAddress address;
    char slash = 0, colon = 0;
    std::istringstream in(text);
    in >> address.zone >> colon >> address.net >> slash >> address.node;
    // At the end of the text peek gives end-of-file, so an address without a point keeps point 0.
    if (in.peek() == '.') {
        in.get();
        in >> address.point;
    }
    return address;
}

// Lower-case hexadecimal padded with zeros: Hex(5020, 4) is "139c". `digits` is a minimum width; a
// longer value is not cut.
std::string Hex(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(value));
    return text;
}

// A file that cannot be measured counts as 0 bytes, so before binkd has made its log all of the
// later text counts as new.
std::uintmax_t SizeOf(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// The comparison keeps substr from throwing when the file is shorter than `from`.
std::string TailOf(const std::filesystem::path& path, std::uintmax_t from) {
    const std::string text = ReadWholeFile(path.string());
    return from < text.size() ? text.substr(from) : std::string();
}

// Starts `arguments` in a process group of its own, standard input on /dev/null and its other
// standard streams appended to `output`; every other descriptor of the test closed. A test
// killed outright (a time-out) runs no destructor: the program is then told to stop by the
// kernel instead.
pid_t Spawn(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
    // Built before the fork, so the child allocates nothing; the pointers refer to the strings in
    // `arguments`.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t test = getpid();
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The test may have died before prctl took effect, and then no signal would come; a
        // changed parent gives that away.
        if (getppid() != test) _exit(127);
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execv(argv[0], argv.data());
        // Reached only if execv fails; _exit leaves the test's exit handlers and buffered output
        // alone in the child.
        _exit(127);
    }
    // Set on both sides of the fork, so the group exists whichever process runs first and a kill
    // of -pid finds it.
    if (child > 0) setpgid(child, child);
    return child;
}

// True once `pid` (a child) has ended; it stays a zombie, so its process group's number cannot
// be taken by anyone else until it is reaped.
bool Ended(pid_t pid) {
    // With WNOHANG, waitid also returns 0 when nothing has ended; si_pid then stays 0, hence the
    // comparison with `pid`.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Ends the process group `pid` leads: its leader asked first, then whatever it left behind
// killed while the leader's number still holds the group; then the leader is reaped. Its status.
int EndGroup(pid_t pid, int firstSignal, std::chrono::milliseconds grace) {
    if (firstSignal != 0) kill(-pid, firstSignal);
    if (!WaitUntil([&] { return Ended(pid); }, grace)) kill(-pid, SIGKILL);
    WaitUntil([&] { return Ended(pid); }, std::chrono::seconds(10));
    kill(-pid, SIGKILL);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A leader ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string BinkdProgram() {
#ifdef MARCHFIELD_BINKD
    return MARCHFIELD_BINKD;
#else
    return "";
#endif
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it chose. The socket
// is closed again, so the port is not reserved. Gives 0 on failure, which makes StartServer ask
// again.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) close(fd);
    return port;
}

BinkdMailer::BinkdMailer(std::filesystem::path root, std::string address, int zone,
                         std::string sysname)
    : root_(std::move(root)),
      address_(std::move(address)),
      zone_(zone),
      sysname_(std::move(sysname)),
      port_(FreeLoopbackPort()) {
    // Creating these folders also creates `root_`, which must exist before WriteConfig can write
    // into it.
    for (const auto& folder : {Outbound(), Inbound(), NonsecureInbound(), root_ / "temp-inbound"}) {
        std::filesystem::create_directories(folder);
    }
    WriteConfig();
}

BinkdMailer::~BinkdMailer() {
    StopServer();
}

// With default zone 1, "2:5020/100.7" gives outbound.002/139c0064.pnt, and FlowFile adds
// 00000007.flo; "1:5020/100" gives outbound/139c0064.flo.
std::filesystem::path BinkdMailer::FlowFolder(const std::string& address) const {
    const FtnAddress to = ParseAddress(address);
    std::filesystem::path folder = Outbound();
    if (to.zone != zone_) folder = Outbound().string() + "." + Hex(to.zone, 3);
    if (to.point != 0) folder /= Hex(to.net, 4) + Hex(to.node, 4) + ".pnt";
    return folder;
}

std::filesystem::path BinkdMailer::FlowFile(const std::string& address) const {
    const FtnAddress to = ParseAddress(address);
    const std::string name =
        to.point != 0 ? "0000" + Hex(to.point, 4) : Hex(to.net, 4) + Hex(to.node, 4);
    return FlowFolder(address) / (name + ".flo");
}

// Addresses are compared as text, so two spellings of one address make two node lines.
void BinkdMailer::SetNode(const BinkdNode& node) {
    bool found = false;
    for (BinkdNode& known : nodes_) {
        if (known.address == node.address) {
            known = node;
            found = true;
        }
    }
    if (!found) nodes_.push_back(node);
    WriteConfig();
}

std::string BinkdMailer::ConfigText() const {
    auto quoted = [](const std::filesystem::path& path) { return path.string(); };
    std::ostringstream text;
    text << "# binkd of " << sysname_ << ", " << address_ << ": written by the test\n"
         << "domain othernet " << quoted(Outbound()) << " " << zone_ << "\n"
         << "address " << address_ << "@othernet\n"
         << "sysname \"" << sysname_ << "\"\n"
         << "sysop \"Sysop Sam\"\n"
         << "location \"Loopback\"\n"
         << "nodeinfo TCP,BINKP\n"
         << "iport " << port_ << "\n"
         << "listen 127.0.0.1\n"
         << "bindaddr 127.0.0.1\n"
         << "inbound " << quoted(Inbound()) << "\n"
         << "inbound-nonsecure " << quoted(NonsecureInbound()) << "\n"
         << "temp-inbound " << quoted(root_ / "temp-inbound") << "\n"
         << "pid-file " << quoted(root_ / "binkd.pid") << "\n"
         << "log " << quoted(LogPath()) << "\n"
         << "loglevel 4\n"
         << "conlog 0\n"
         // A dead peer is refused at once on loopback; these only bound a session that hangs.
         << "timeout 20s\n"
         << "connect-timeout 5s\n"
         << "call-delay 1s\n"
         << "rescan-delay 1s\n";
    for (const BinkdNode& node : nodes_) {
        text << "node " << node.address << "@othernet 127.0.0.1:" << node.port << " "
             << node.password << "\n";
    }
    return text.str();
}

void BinkdMailer::WriteConfig() const {
    WriteFile(ConfigPath().string(), ConfigText());
}

bool BinkdMailer::StartServer() {
    if (server_ > 0) return true;
    const std::string program = BinkdProgram();
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // The first attempt keeps the port the peers may already have in their node lines.
        if (attempt > 0 || port_ == 0) port_ = FreeLoopbackPort();
        WriteConfig();
        // Taken before the start, so the "listen on" line of an earlier server cannot pass for
        // this one's.
        const std::uintmax_t from = SizeOf(LogPath());
        const std::string listening = "listen on 127.0.0.1:" + std::to_string(port_);
        const pid_t pid = Spawn({program, "-q", "-s", ConfigPath().string()}, root_ / "binkd.out");
        if (pid < 0) break;
        bool gaveUp = false;
        const bool listens = WaitUntil(
            [&] {
                if (TailOf(LogPath(), from).find(listening) != std::string::npos) return true;
                gaveUp = Ended(pid);
                return gaveUp;
            },
            std::chrono::seconds(20));
        // The wait also ends when binkd exits, so `listens` alone does not prove a running server.
        if (listens && !gaveUp) {
            server_ = pid;
            return true;
        }
        // Someone took the port between the asking and the binding: another port.
        EndGroup(pid, SIGTERM, std::chrono::seconds(5));
        // A binkd still running but silent is no port clash, so another port is not tried.
        if (!gaveUp) break;
    }
    ADD_FAILURE() << "binkd of " << address_ << " never listened:\n"
                  << ReadWholeFile(LogPath().string())
                  << ReadWholeFile((root_ / "binkd.out").string());
    return false;
}

void BinkdMailer::StopServer() {
    // Makes a second call harmless, such as the destructor's after a test stopped the server
    // itself.
    if (server_ <= 0) return;
    EndGroup(server_, SIGTERM, std::chrono::seconds(10));
    server_ = -1;
}

int BinkdPoll::Count(const std::string& what) const {
    int count = 0;
    for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++count;
    return count;
}

BinkdPoll BinkdMailer::Poll(const std::vector<std::string>& addresses) {
    BinkdPoll poll;
    const std::uintmax_t from = SizeOf(LogPath());
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> command = {BinkdProgram(), "-q", "-p"};
    for (const std::string& address : addresses) {
        command.push_back("-P");
        command.push_back(address);
    }
    command.push_back(ConfigPath().string());
    const pid_t pid = Spawn(command, root_ / "binkd.out");
    if (pid < 0) return poll;
    const bool ended = WaitUntil([&] { return Ended(pid); }, kPollTimeout);
    // No polite signal and no grace: a finished poll is just reaped, a hung one is killed. `ended`
    // was noted first, so a hung poll reports -1 whatever its status.
    const int status = EndGroup(pid, 0, std::chrono::milliseconds(0));
    poll.status = ended ? status : -1;
    poll.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Read once the process group has been dealt with, so the poll's last lines are included.
    poll.log = TailOf(LogPath(), from);
    if (!ended) ADD_FAILURE() << "binkd's poll from " << address_ << " hung:\n" << poll.log;
    return poll;
}

}  // namespace marchfield::test
