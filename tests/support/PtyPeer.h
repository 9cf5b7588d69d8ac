// The caller's end of a pseudo-terminal: the door opens the slave by its path as its line, the
// test types and reads on the master the way a caller's modem would.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace marchfield::test {

class PtyPeer {
  public:
    // Opens the pair with the slave in raw mode. The test keeps a slave descriptor of its own, so
    // the master never reads end-of-file while the door has the line closed; both descriptors are
    // close-on-exec, so a door started as a child cannot keep the caller's end alive.
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // The device path the door opens (caller-information line 29).
    const std::string& SlavePath() const;
    // The caller types; a test fails when the door stops taking bytes for 20 seconds.
    void Send(std::string_view bytes);
    // Everything the caller has been sent since the pair was opened (drains the master first).
    std::string Received();
    // Waits until everything received so far holds `needle`.
    bool WaitFor(const std::string& needle,
                 std::chrono::seconds timeout = std::chrono::seconds(20));
    // Waits until nothing more has arrived for `quiet`; false when the door is still sending at
    // `timeout`.
    bool WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::seconds timeout);
    // The caller reads once, at most `most` bytes of what the line holds (a slow caller's read).
    void ReadSome(std::size_t most);
    // The caller hangs up: the master closes and the door's end sees the carrier drop.
    void HangUp();
    // Waits up to `wait` for bytes to arrive, without taking them (a reader on another thread
    // takes them with Received as soon as they come); false when none came or the master is
    // closed.
    bool WaitForBytes(std::chrono::milliseconds wait) const;

  private:
    // Reads whatever the master holds; waits up to `wait` for the first byte. False once the
    // master is closed.
    bool Drain(std::chrono::milliseconds wait);

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string received_;
};

}  // namespace marchfield::test
