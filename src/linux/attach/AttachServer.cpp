#include "linux/attach/AttachServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linux/OwnDescriptors.h"
#include "linux/attach/AttachSocket.h"

namespace marchfield {

namespace {

// Connections taken in one wake: a flood of them must not keep the door from its caller.
constexpr int kAcceptsPerWake = 8;

sockaddr_un SocketAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// The socket file takes the socket's own mode less the umask: made 0600 before bind, the file is
// never more open than that from the moment it exists, so no other user can connect in between.
// The process-wide umask is left alone, since the records' thread may be making files meanwhile.
// A umask that takes the owner's own bits leaves the file narrower still, and it is given 0600 by
// its path: only this user can put anything at that path (the folder was found closed to others).
int BindPrivately(int fd, const sockaddr_un& address) {
    if (fchmod(fd, 0600) != 0) return -1;
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (bound != 0) return bound;
    struct stat made {};
    if (lstat(address.sun_path, &made) == 0 && S_ISSOCK(made.st_mode) &&
        (made.st_mode & 07777) != 0600) {
        chmod(address.sun_path, 0600);
    }
    return 0;
}

enum class Holder { kNobody, kRunningDoor, kOtherUser };

// Who holds a socket that is already there: a connection that is refused means the door that
// made it is gone. Never blocks: a door whose queue is full is running too.
Holder SocketHolder(const sockaddr_un& address) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0) return Holder::kRunningDoor;
    const int connected =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    close(probe);
    if (connected == 0 || error == EAGAIN || error == EINPROGRESS) return Holder::kRunningDoor;
    if (error == EACCES || error == EPERM) return Holder::kOtherUser;
    return Holder::kNobody;
}

void SendGreeting(int fd, std::string_view line) {
    // A fresh connection has room for a line; one that has not is not worth waiting for.
    const ssize_t ignored = send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

}  // namespace

AttachServer::AttachServer(int diagnosticsFd, std::size_t maxBacklog, int sendBuffer)
    : diagnosticsFd_(diagnosticsFd), maxBacklog_(maxBacklog), sendBuffer_(sendBuffer) {}

AttachServer::~AttachServer() {
    Detach();
    if (listener_ < 0) return;
    close(listener_);
    // Only the socket this door made is removed: never one a later door put in its place.
    struct stat now {};
    if (lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) {
        unlink(path_.c_str());
    }
}

bool AttachServer::MayAttach(uid_t uid) {
    return uid == 0 || uid == geteuid();
}

bool AttachServer::Listen(const std::string& path) {
    path_ = path;
    const std::string cannot = "no attach socket " + path + ": ";
    if (path.empty() || path.size() > LongestSocketPath()) {
        Say(cannot + "the path is longer than a socket address holds (" +
            std::to_string(LongestSocketPath()) + " bytes)");
        return false;
    }
    // Where another user could move the socket aside and serve one of their own in its place,
    // the sysop's keys would go to that user: no seat is served there at all.
    const std::string openToOthers = FolderOpenToOthers(FolderOf(path), geteuid());
    if (!openToOthers.empty()) {
        Say(cannot + openToOthers);
        return false;
    }
    const sockaddr_un address = SocketAddress(path);
    const int fd = KeepAsOwn(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd < 0) {
        Say(cannot + std::strerror(errno));
        return false;
    }
    int bound = BindPrivately(fd, address);
    if (bound != 0 && errno == EADDRINUSE) {
        struct stat existing {};
        if (lstat(path.c_str(), &existing) != 0) {
            // Gone in the meantime.
            bound = BindPrivately(fd, address);
        } else if (!S_ISSOCK(existing.st_mode)) {
            Say(cannot + "a file that is not a socket is in the way");
            close(fd);
            return false;
        } else if (existing.st_uid != geteuid()) {
            // Another user's socket, served or not, is theirs to remove (root's door included,
            // which could remove it but must not).
            Say(cannot + "it belongs to user " + UserName(existing.st_uid) + " and is left alone");
            close(fd);
            return false;
        } else {
            switch (SocketHolder(address)) {
                case Holder::kRunningDoor:
                    Say(cannot + "another door is running on this node");
                    close(fd);
                    return false;
                case Holder::kOtherUser:
                    Say(cannot + "this user may not connect to it");
                    close(fd);
                    return false;
                case Holder::kNobody:
                    // Left behind by a door of this user that was killed: this door takes its
                    // place.
                    unlink(path.c_str());
                    bound = BindPrivately(fd, address);
                    break;
            }
        }
    }
    if (bound != 0) {
        Say(cannot + std::strerror(errno));
        close(fd);
        return false;
    }
    struct stat made {};
    if (listen(fd, 4) != 0 || lstat(path.c_str(), &made) != 0) {
        Say(cannot + std::strerror(errno));
        unlink(path.c_str());
        close(fd);
        return false;
    }
    listener_ = fd;
    device_ = made.st_dev;
    inode_ = made.st_ino;
    return true;
}

int AttachServer::AddPollEntries(pollfd* entries) const {
    int count = 0;
    if (listener_ >= 0) entries[count++] = {listener_, POLLIN, 0};
    if (connection_ >= 0) {
        short events = 0;
        if (input_.size() < kMaxInput) events |= POLLIN;
        if (!backlog_.empty()) events |= POLLOUT;
        // With nothing wanted, a hang-up would wake every wait: the next read notices it.
        if (events != 0) entries[count++] = {connection_, events, 0};
    }
    return count;
}

void AttachServer::HandlePollEntries(const pollfd* entries, int count) {
    for (int i = 0; i < count; ++i) {
        const pollfd& entry = entries[i];
        if (entry.revents == 0) continue;
        if (entry.fd == listener_ && listener_ >= 0) {
            AcceptWaiting();
        } else if (entry.fd == connection_ && connection_ >= 0) {
            if ((entry.revents & POLLOUT) != 0) WriteBacklog();
            // A hang-up reads as the end of the stream once the keys sent before it are read.
            if (connection_ >= 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                ReadWaiting();
            }
        }
    }
}

void AttachServer::AcceptWaiting() {
    for (int accepted = 0; accepted < kAcceptsPerWake; ++accepted) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || !MayAttach(peer.uid)) {
            SendGreeting(fd, kAttachRefused);
            close(fd);
            Say("refused an attach by user " + std::to_string(peer.uid) + " (process " +
                std::to_string(peer.pid) + "): only the door's own user or root may attach");
            continue;
        }
        if (connection_ >= 0) {
            SendGreeting(fd, kAttachBusy);
            close(fd);
            continue;
        }
        if (sendBuffer_ > 0)
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer_, sizeof sendBuffer_);
        connection_ = fd;
        input_.clear();
        backlog_ = kAttachWelcome;
        changed_ = true;
        WriteBacklog();
    }
}

void AttachServer::ReadWaiting() {
    if (input_.size() >= kMaxInput) return;
    char bytes[kMaxInput];
    const ssize_t count = recv(connection_, bytes, kMaxInput - input_.size(), MSG_DONTWAIT);
    if (count > 0) {
        input_.append(bytes, static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        Detach();
    }
}

void AttachServer::WriteBacklog() {
    if (connection_ < 0 || backlog_.empty()) return;
    const ssize_t written =
        send(connection_, backlog_.data(), backlog_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written > 0) {
        backlog_.erase(0, static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        Detach();
    }
}

std::string AttachServer::TakeInput() {
    std::string taken;
    taken.swap(input_);
    return taken;
}

void AttachServer::Send(std::string_view bytes) {
    if (connection_ < 0 || bytes.empty()) return;
    if (backlog_.size() + bytes.size() > maxBacklog_) {
        Say("the attached terminal stopped taking the console; it is detached");
        Detach();
        return;
    }
    backlog_.append(bytes);
    WriteBacklog();
}

bool AttachServer::TakeChange() {
    const bool changed = changed_;
    changed_ = false;
    return changed;
}

void AttachServer::Detach() {
    if (connection_ < 0) return;
    close(connection_);
    connection_ = -1;
    input_.clear();
    backlog_.clear();
    changed_ = true;
}

void AttachServer::Say(const std::string& line) const {
    if (diagnosticsFd_ < 0) return;
    const std::string text = "marchfield: " + line + "\n";
    const ssize_t ignored = write(diagnosticsFd_, text.data(), text.size());
    (void)ignored;
}

}  // namespace marchfield
