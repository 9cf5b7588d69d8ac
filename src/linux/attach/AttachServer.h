// The door's side of the attach socket: a Unix socket that only the door's own user (or root)
// may use, at most one attached sysop, and the bytes to and from that sysop's terminal. Nothing
// here ever blocks: the door's one wait polls the descriptors it names, and a sysop who stops
// reading is dropped once the backlog is full, so the caller never waits for the sysop.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace marchfield {

class AttachServer {
  public:
    // Output the attached terminal has not taken yet beyond this drops the attachment: a sysop
    // who stops reading must not hold the door's memory or its caller.
    static constexpr std::size_t kMaxBacklog = 256 * 1024;
    // Key bytes read ahead of the door; more waits in the socket until the door takes these.
    static constexpr std::size_t kMaxInput = 4096;
    // Entries AddPollEntries may fill.
    static constexpr int kPollEntries = 2;

    // Reasons and refusals go to `diagnosticsFd` (standard error), never to the caller. The
    // backlog's bound, and the connection's socket buffer when `sendBuffer` is above 0 (else the
    // system's), may be made smaller than usual.
    explicit AttachServer(int diagnosticsFd = 2, std::size_t maxBacklog = kMaxBacklog,
                          int sendBuffer = 0);
    // Drops the sysop, stops listening and removes the socket.
    ~AttachServer();
    AttachServer(const AttachServer&) = delete;
    AttachServer& operator=(const AttachServer&) = delete;

    // Listens on `path`, made with mode 0600. A socket of this user's left behind by a door
    // that is gone is replaced; one a running door still serves, or another user's, is left
    // alone. Nothing is served in a folder where another user could put a socket in this one's
    // place. False, with the reason said on the diagnostics descriptor, when there is no socket
    // to serve: the door goes on without.
    bool Listen(const std::string& path);
    bool Listening() const { return listener_ >= 0; }
    bool Attached() const { return connection_ >= 0; }
    const std::string& Path() const { return path_; }

    // The wait: fills up to kPollEntries entries and returns how many; after poll(), hands them
    // back to accept, read and write what they found ready.
    int AddPollEntries(pollfd* entries) const;
    void HandlePollEntries(const pollfd* entries, int count);

    // Key bytes the attached terminal sent, taken by whoever decodes them.
    std::string TakeInput();
    bool HasInput() const { return !input_.empty(); }
    // Queues bytes for the attached terminal and writes what it takes now. Without a sysop it
    // does nothing.
    void Send(std::string_view bytes);
    bool HasBacklog() const { return !backlog_.empty(); }
    // True once for each sysop that has attached (or gone) since the last call: the console is
    // then drawn whole, the half-typed key forgotten.
    bool TakeChange();
    // Ends the attachment (the sysop detached, or the terminal went away).
    void Detach();

    // The caller's credentials that may attach: the door's own user and root.
    static bool MayAttach(uid_t uid);

  private:
    void AcceptWaiting();
    void ReadWaiting();
    void WriteBacklog();
    void Say(const std::string& line) const;

    int diagnosticsFd_;
    std::size_t maxBacklog_;
    int sendBuffer_;
    std::string path_;
    int listener_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int connection_ = -1;
    std::string input_;
    std::string backlog_;
    bool changed_ = false;
};

}  // namespace marchfield
