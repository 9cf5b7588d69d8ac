#include "linux/attach/AttachClient.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "linux/RawTerminal.h"
#include "linux/WriteAll.h"
#include "linux/attach/AttachSocket.h"
#include "platform/ExitStatus.h"
#include "platform/Render.h"

namespace marchfield {

namespace {

// How long a door may take to greet: it answers from its wait, which never sleeps longer than
// a clock tick, so this is only reached by something that is not a door.
constexpr int kGreetingTimeoutMs = 10000;
// Every door serves its seat unless it cannot, and then it says why where the board keeps its
// standard error.
constexpr const char* kNoSeatHint = " (a door that cannot says why on its standard error)";
// Typed bytes the door has not taken yet beyond this: the terminal is not read until it has.
constexpr std::size_t kMaxTypedAhead = 64 * 1024;

void Say(int fd, const std::string& line) {
    WriteAll(fd, "marchfield: " + line + "\n");
}

// Why the server on `door` gets no keys from this user; empty when it may. A sysop who is not
// root attaches only to a door of their own (no other door lets them in). Root attaches to
// any door, so the folder decides: a door run by its owner, or by root. Anyone else serving
// the socket took a door's place in a folder they could write to.
std::string Untrusted(int door, const std::string& folder) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(door, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        return "cannot be told apart from another user's (" + std::string(std::strerror(errno)) +
               ")";
    }
    const uid_t self = geteuid();
    if (self != 0) {
        if (peer.uid == self) return "";
        return "is served by user " + UserName(peer.uid) + ", not by this user";
    }
    struct stat place {};
    const bool known = stat(folder.empty() ? "." : folder.c_str(), &place) == 0;
    if (peer.uid == 0 || (known && peer.uid == place.st_uid)) return "";
    return "is served by user " + UserName(peer.uid) + ", who is neither root nor the owner of " +
           FolderName(folder);
}

enum class Reach { kConnected, kNoDoor, kOtherUser };

// Connects to a door's socket; a refused connection is a socket left behind by a door that is
// gone.
Reach Connect(const std::string& path, int& fd) {
    fd = -1;
    if (path.size() > LongestSocketPath()) return Reach::kNoDoor;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int made = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (made < 0) return Reach::kNoDoor;
    if (connect(made, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        fd = made;
        return Reach::kConnected;
    }
    const int error = errno;
    close(made);
    return (error == EACCES || error == EPERM) ? Reach::kOtherUser : Reach::kNoDoor;
}

struct RunningDoor {
    std::string node;
    int fd = -1;  // connected, or -1 for another user's door
};

// Node numbers in their numeric order, names after them.
bool NodeOrder(const RunningDoor& a, const RunningDoor& b) {
    if (a.node.size() != b.node.size()) return a.node.size() < b.node.size();
    return a.node < b.node;
}

std::vector<RunningDoor> RunningDoors(const std::string& folder) {
    std::vector<RunningDoor> doors;
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return doors;
    while (const dirent* entry = readdir(listing)) {
        const std::string node = AttachNodeOfName(entry->d_name);
        if (node.empty()) continue;
        int fd = -1;
        const Reach reach = Connect(AttachSocketPath(folder, node), fd);
        if (reach != Reach::kNoDoor) doors.push_back({node, fd});
    }
    closedir(listing);
    std::sort(doors.begin(), doors.end(), NodeOrder);
    return doors;
}

enum class Greeting { kWelcome, kBusy, kRefused, kNotADoor, kSilent };

// Reads the door's greeting line; bytes after it (the console already on its way) are left in
// `rest`.
Greeting ReadGreeting(int fd, std::string& rest) {
    std::string received;
    for (;;) {
        const std::size_t end = received.find('\n');
        if (end != std::string::npos) {
            const std::string line = received.substr(0, end + 1);
            rest = received.substr(end + 1);
            if (line == kAttachWelcome) return Greeting::kWelcome;
            if (line == kAttachBusy) return Greeting::kBusy;
            if (line == kAttachRefused) return Greeting::kRefused;
            return Greeting::kNotADoor;
        }
        if (received.size() > kLongestGreeting) return Greeting::kNotADoor;
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, kGreetingTimeoutMs);
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) return Greeting::kSilent;
        if (polled < 0) return Greeting::kNotADoor;
        char bytes[512];
        const ssize_t count = recv(fd, bytes, sizeof bytes, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return Greeting::kNotADoor;
        received.append(bytes, static_cast<std::size_t>(count));
    }
}

// The door's console is drawn on the terminal's alternate screen, as full-screen programs are:
// leaving it gives back what the terminal showed before.
constexpr std::string_view kEnterOwnScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveOwnScreen = "\x1b[?1049l";

// A window that changes size, and a signal that ends the attachment, say so through a pipe, so
// that the relay's poll() wakes for them and the terminal is put back on the one way out.
int resizePipe[2] = {-1, -1};
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t endAsked = 0;
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void OnSignal(int number) {
    const int savedErrno = errno;
    if (number == SIGWINCH) {
        resized = 1;
    } else {
        endAsked = 1;
    }
    const ssize_t ignored = write(resizePipe[1], "w", 1);
    (void)ignored;
    errno = savedErrno;
}

// The terminal's size as a report for the door; nothing when it is no terminal.
std::string SizeOf(int inFd, int outFd) {
    winsize size{};
    if (ioctl(outFd, TIOCGWINSZ, &size) != 0 && ioctl(inFd, TIOCGWINSZ, &size) != 0) return "";
    if (size.ws_row == 0 || size.ws_col == 0) return "";
    return SizeReport(size.ws_row, size.ws_col);
}

// Watches SIGWINCH and the ending signals for as long as it lives. A signal the attaching shell
// ignored (a background job's SIGINT) stays ignored.
class SignalWatch {
  public:
    SignalWatch() {
        resized = 0;
        endAsked = 0;
        if (pipe2(resizePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        Install(SIGWINCH, 0);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            Install(kEndingSignals[i], i + 1);
    }
    ~SignalWatch() {
        for (std::size_t i = 0; i < std::size(previous_); ++i) {
            if (installed_[i])
                sigaction(i == 0 ? SIGWINCH : kEndingSignals[i - 1], &previous_[i], nullptr);
        }
        for (int& fd : resizePipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;
    int Descriptor() const { return resizePipe[0]; }
    // True when the window changed since the last call.
    bool TakeResize() {
        char bytes[64];
        while (resizePipe[0] >= 0 && read(resizePipe[0], bytes, sizeof bytes) > 0) {
        }
        const bool was = resized != 0;
        resized = 0;
        return was;
    }
    bool EndAsked() const { return endAsked != 0; }

  private:
    void Install(int number, std::size_t slot) {
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed_[slot] = sigaction(number, &action, &previous_[slot]) == 0;
    }

    bool installed_[1 + std::size(kEndingSignals)] = {};
    struct sigaction previous_[1 + std::size(kEndingSignals)]{};
};

// Relays between the raw terminal and the door until the sysop detaches, the terminal goes away
// or the door ends. True when the door ended.
bool Relay(int inFd, int outFd, int door, std::string pending) {
    DetachKeyFilter filter;
    SignalWatch signals;
    // For the door, not yet taken: first of all the terminal's size.
    std::string typed = SizeOf(inFd, outFd);
    bool inputOpen = true;
    WriteAll(outFd, pending);
    for (;;) {
        pollfd watched[3];
        nfds_t count = 0;
        if (signals.Descriptor() >= 0) watched[count++] = {signals.Descriptor(), POLLIN, 0};
        const nfds_t terminalEntry = count;
        const bool readTerminal = inputOpen && typed.size() < kMaxTypedAhead;
        if (readTerminal) watched[count++] = {inFd, POLLIN, 0};
        const nfds_t doorEntry = count;
        watched[count++] = {door, static_cast<short>(POLLIN | (typed.empty() ? 0 : POLLOUT)), 0};
        if (poll(watched, count, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (signals.TakeResize()) typed += SizeOf(inFd, outFd);
        if (signals.EndAsked()) return false;
        if (readTerminal && watched[terminalEntry].revents != 0) {
            char bytes[4096];
            const ssize_t got = read(inFd, bytes, sizeof bytes);
            if (got > 0) {
                bool detach = false;
                typed +=
                    filter.Feed(std::string_view(bytes, static_cast<std::size_t>(got)), detach);
                if (detach) return false;
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // The sysop's terminal is gone or its input ended: nothing more can be typed,
                // but what was typed still goes to the door before the seat is given up.
                inputOpen = false;
            }
        }
        const short events = watched[doorEntry].revents;
        if ((events & POLLOUT) != 0 && !typed.empty()) {
            const ssize_t sent =
                send(door, typed.data(), typed.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) typed.erase(0, static_cast<std::size_t>(sent));
            if (sent < 0 && errno != EINTR && errno != EAGAIN) return true;
        }
        if (!inputOpen && typed.empty()) return false;
        if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char bytes[16384];
            const ssize_t got = recv(door, bytes, sizeof bytes, MSG_DONTWAIT);
            if (got > 0) {
                WriteAll(outFd, std::string_view(bytes, static_cast<std::size_t>(got)));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                return true;
            }
        }
    }
}

int Attach(int door, const std::string& folder, const std::string& node, int inFd, int outFd,
           int errFd) {
    // Nothing is read from or sent to a server before it is known to be a door's: the greeting
    // alone could be anyone's.
    if (const std::string why = Untrusted(door, folder); !why.empty()) {
        close(door);
        Say(errFd, "node " + node + " " + why + ": nothing is sent to it");
        return status::kNoPermission;
    }
    std::string rest;
    switch (ReadGreeting(door, rest)) {
        case Greeting::kWelcome:
            break;
        case Greeting::kBusy:
            close(door);
            Say(errFd, "another sysop is attached to node " + node + "; one at a time");
            return status::kTryAgain;
        case Greeting::kRefused:
            close(door);
            Say(errFd, "the door on node " + node + " refuses this user");
            return status::kNoPermission;
        case Greeting::kNotADoor:
            close(door);
            Say(errFd, "node " + node + " did not answer as a door does");
            return status::kUnavailable;
        case Greeting::kSilent:
            // A door answers from its wait, which it does not reach while the sysop at its own
            // terminal is in the shell.
            close(door);
            Say(errFd, "node " + node + " did not answer in " +
                           std::to_string(kGreetingTimeoutMs / 1000) +
                           " seconds (is the sysop at the door in the shell?)");
            return status::kTryAgain;
    }
    WriteAll(outFd, "Attached to node " + node + ": press Ctrl-] then q to detach.\r\n");
    bool ended = false;
    {
        RawTerminal terminal(inFd, outFd);
        WriteAll(outFd, kEnterOwnScreen);
        ended = Relay(inFd, outFd, door, rest);
        close(door);
        // The door drew with its own scroll area, colours and modes: all of them go back, and
        // so does what the terminal showed before.
        WriteAll(outFd, "\x18");
        WriteAll(outFd, kTerminalResetSequence);
        WriteAll(outFd, kLeaveOwnScreen);
    }
    WriteAll(outFd, ended ? "The door on node " + node + " has ended.\n"
                          : "Detached from node " + node + "; the door goes on.\n");
    return status::kOk;
}

}  // namespace

std::string DetachKeyFilter::Feed(std::string_view typed, bool& detach) {
    std::string forward;
    detach = false;
    for (char byte : typed) {
        if (prefixSeen_) {
            prefixSeen_ = false;
            if (byte == kDetachKey) {
                detach = true;
                return forward;
            }
            forward += kDetachPrefix;
            if (byte != kDetachPrefix) forward += byte;
        } else if (byte == kDetachPrefix) {
            prefixSeen_ = true;
        } else {
            forward += byte;
        }
    }
    return forward;
}

int RunAttach(const std::string& folder, const std::string& node, int inFd, int outFd, int errFd) {
    const std::string where = FolderName(folder);
    if (!node.empty()) {
        if (!IsAttachNodeName(node)) {
            Say(errFd, "\"" + node + "\" is not a node (letters, digits, - and _, at most 16)");
            return status::kUsage;
        }
        int door = -1;
        switch (Connect(AttachSocketPath(folder, node), door)) {
            case Reach::kConnected:
                return Attach(door, folder, node, inFd, outFd, errFd);
            case Reach::kOtherUser:
                Say(errFd,
                    "the door on node " + node + " in " + where + " belongs to another user");
                return status::kNoPermission;
            case Reach::kNoDoor:
                Say(errFd,
                    "no door serves its seat on node " + node + " in " + where + kNoSeatHint);
                return status::kUnavailable;
        }
    }
    std::vector<RunningDoor> doors = RunningDoors(folder);
    if (doors.empty()) {
        Say(errFd, "no door serves its seat in " + where + kNoSeatHint);
        return status::kUnavailable;
    }
    if (doors.size() == 1) {
        if (doors[0].fd < 0) {
            Say(errFd,
                "the door on node " + doors[0].node + " in " + where + " belongs to another user");
            return status::kNoPermission;
        }
        return Attach(doors[0].fd, folder, doors[0].node, inFd, outFd, errFd);
    }
    std::string listing = "Doors running in " + where + ":\n";
    for (const RunningDoor& door : doors) {
        listing += "  node " + door.node;
        if (door.fd < 0) listing += " (another user's)";
        listing += "\n";
        if (door.fd >= 0) close(door.fd);
    }
    listing += "Attach to one with: marchfield --attach=NODE\n";
    WriteAll(outFd, listing);
    return status::kOk;
}

}  // namespace marchfield
