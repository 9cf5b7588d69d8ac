// What the attach tests share: a private folder, a client end of the attach socket, and a way
// to let an attach server serve until something has happened.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "linux/attach/AttachServer.h"
#include "linux/attach/AttachSocket.h"

namespace marchfield::test::attachtest {

using namespace std::chrono_literals;

class Folder {
  public:
    Folder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/attach-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Connects to the socket at `path`; -1 when it cannot.
inline int ConnectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Serves the server's descriptors (as the door's wait does) until `done` holds; false after 20
// seconds.
inline bool ServeUntil(AttachServer& server, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd entries[AttachServer::kPollEntries];
        const int count = server.AddPollEntries(entries);
        if (poll(entries, static_cast<nfds_t>(count), 50) > 0) {
            server.HandlePollEntries(entries, count);
        }
    }
    return true;
}

// Reads what `fd` has until `done` holds for it; false after 20 seconds.
inline bool ReadUntil(int fd, std::string& got, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) continue;
        char bytes[4096];
        const ssize_t count = read(fd, bytes, sizeof bytes);
        if (count <= 0) return done();
        got.append(bytes, static_cast<std::size_t>(count));
    }
    return true;
}

// A pipe whose read end a test reads what was said on the write end.
struct Pipe {
    Pipe() {
        int ends[2] = {-1, -1};
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
    // Everything written so far (the write end stays open).
    std::string Drain() const {
        std::string got;
        for (;;) {
            pollfd ready{read, POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0) return got;
            char bytes[4096];
            const ssize_t count = ::read(read, bytes, sizeof bytes);
            if (count <= 0) return got;
            got.append(bytes, static_cast<std::size_t>(count));
        }
    }
    int read = -1;
    int write = -1;
};

// The unprivileged account another user's socket is made as.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// A socket bound at `path` by user nobody in a child process, as another user plants one in a
// door's place: listening, greeting every connection as a door does and keeping every byte it is
// sent for `Received`, until the object goes; or, with `listening` false, left behind at once as
// that user's killed door leaves it. A file already at `path` is first moved to `asideTo`, when
// given, as that user can in a folder anyone may write to. Needs root.
class OtherUsersSocket {
  public:
    OtherUsersSocket(const std::string& path, bool listening, const std::string& asideTo = "") {
        child_ = fork();
        if (child_ != 0) {
            // A child that fails before saying so ends the read.
            close(ready_.write);
            ready_.write = -1;
            char byte = 0;
            made = child_ > 0 && ::read(ready_.read, &byte, 1) == 1 && byte == 'y';
            return;
        }
        if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(2);
        if (!asideTo.empty() && access(path.c_str(), F_OK) == 0 &&
            rename(path.c_str(), asideTo.c_str()) != 0) {
            _exit(3);
        }
        // Bound by its name in its folder, as a door binds it: a test folder's path may be longer
        // than a socket address holds.
        const std::string name = path.substr(path.rfind('/') + 1);
        if (chdir(FolderOf(path).c_str()) != 0 || name.size() > LongestSocketPath()) _exit(4);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
        umask(0);  // anyone may connect: the bait is for whoever attaches
        const bool bound =
            bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            (!listening || listen(listener, 4) == 0);
        if (!listening) close(listener);
        if (::write(ready_.write, bound ? "y" : "n", 1) != 1 || !bound || !listening) _exit(0);
        for (;;) {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            const ssize_t greeted =
                send(fd, kAttachWelcome.data(), kAttachWelcome.size(), MSG_NOSIGNAL);
            (void)greeted;
            char bytes[4096];
            for (ssize_t got; (got = ::read(fd, bytes, sizeof bytes)) > 0;) {
                if (::write(received_.write, bytes, static_cast<std::size_t>(got)) < 0) break;
            }
            close(fd);
        }
    }
    ~OtherUsersSocket() {
        if (child_ <= 0) return;
        kill(child_, SIGKILL);
        int status = 0;
        waitpid(child_, &status, 0);
    }
    OtherUsersSocket(const OtherUsersSocket&) = delete;
    OtherUsersSocket& operator=(const OtherUsersSocket&) = delete;

    // Every byte any connection sent it so far.
    std::string Received() {
        received += received_.Drain();
        return received;
    }

    bool made = false;  // the socket is there (and listening, when asked)
    std::string received;

  private:
    Pipe ready_;
    Pipe received_;
    pid_t child_ = -1;
};

}  // namespace marchfield::test::attachtest
