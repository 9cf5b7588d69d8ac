/*
 * Plays the caller on a pseudo-terminal's master end while the door uses the slave by its path.
 * Bytes read from the master are appended to one buffer, which is never cleared, and the waiting
 * methods search it or watch it grow. Sending drains the master too, so neither side stalls on a
 * full line. After a hang-up the master is -1, which the methods that use it check first.
 */
#include "support/PtyPeer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace marchfield::test {

namespace {

using Clock = std::chrono::steady_clock;

void SetCloseOnExec(int fd) {
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Clamped at zero because poll takes a negative time-out as "wait for ever".
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyPeer::PtyPeer() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    SetCloseOnExec(master_);
    SetCloseOnExec(slave_);
    // Non-blocking, so Drain can read until EAGAIN and Send gets control back when the line is
    // full.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = name;

    // A terminal's usual settings would echo typed bytes back to the master and translate line
    // ends, mixing them into what the door sent.
    termios mode{};
    tcgetattr(slave_, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
}

PtyPeer::~PtyPeer() {
    HangUp();
    if (slave_ >= 0) close(slave_);
}

const std::string& PtyPeer::SlavePath() const {
    return slavePath_;
}

// The 20 seconds cover the whole call; partial writes do not restart them.
void PtyPeer::Send(std::string_view bytes) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!bytes.empty()) {
        if (master_ < 0) {
            ADD_FAILURE() << "PtyPeer::Send after HangUp";
            return;
        }
        const ssize_t put = write(master_, bytes.data(), bytes.size());
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) {
            ADD_FAILURE() << "PtyPeer::Send: " << std::strerror(errno);
            return;
        }
        // The door's input is full: keep what it sends flowing while we wait for room.
        Drain(std::chrono::milliseconds(0));
        // Waits in slices of at most 100 ms, so output the door produces meanwhile is drained on
        // the next pass.
        pollfd room{master_, POLLOUT, 0};
        if (poll(&room, 1, std::min(MillisecondsLeft(deadline), 100)) == 0 &&
            Clock::now() >= deadline) {
            ADD_FAILURE() << "PtyPeer::Send: the door took no bytes for 20 s";
            return;
        }
    }
}

// True means only that the master is open, not that bytes came; callers compare the buffer
// instead.
bool PtyPeer::Drain(std::chrono::milliseconds wait) {
    if (master_ < 0) return false;
    pollfd input{master_, POLLIN, 0};
    const int ready = poll(&input, 1, static_cast<int>(wait.count()));
    if (ready <= 0) return true;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(master_, chunk, sizeof chunk);
        if (got > 0) {
            received_.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // EAGAIN: all read. EIO: no slave is open (never here, the peer keeps one).
        return true;
    }
}

std::string PtyPeer::Received() {
    Drain(std::chrono::milliseconds(0));
    return received_;
}

// Searches everything since the pair was opened, so text that came before the call matches at
// once.
bool PtyPeer::WaitFor(const std::string& needle, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        Drain(std::chrono::milliseconds(0));
        if (received_.find(needle) != std::string::npos) return true;
        if (master_ < 0 || Clock::now() >= deadline) return false;
        Drain(std::chrono::milliseconds(std::min(MillisecondsLeft(deadline), 100)));
        if (received_.find(needle) != std::string::npos) return true;
    }
}

// Silence is counted from the call or the last growth seen: with `quiet` at 200 ms and a byte at
// 150 ms, true comes at about 350 ms. A closed master counts as quiet.
bool PtyPeer::WaitForQuiet(std::chrono::milliseconds quiet, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto lastByte = Clock::now();
    for (;;) {
        const std::size_t before = received_.size();
        const auto now = Clock::now();
        const auto quietLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(lastByte + quiet - now);
        if (quietLeft.count() <= 0) return true;
        if (master_ < 0) return true;
        if (now >= deadline) return false;
        Drain(std::min(quietLeft, std::chrono::milliseconds(MillisecondsLeft(deadline))));
        if (received_.size() != before) lastByte = Clock::now();
    }
}

// A single read without a loop leaves the rest in the line, so the door can still meet a full one.
void PtyPeer::ReadSome(std::size_t most) {
    if (master_ < 0) return;
    std::string chunk(most, '\0');
    const ssize_t got = read(master_, chunk.data(), chunk.size());
    if (got > 0) received_.append(chunk.data(), static_cast<std::size_t>(got));
}

bool PtyPeer::WaitForBytes(std::chrono::milliseconds wait) const {
    if (master_ < 0) return false;
    pollfd input{master_, POLLIN, 0};
    // poll can also report a hang-up or error unasked, so POLLIN itself is tested.
    return poll(&input, 1, static_cast<int>(wait.count())) > 0 && (input.revents & POLLIN) != 0;
}

void PtyPeer::HangUp() {
    if (master_ >= 0) close(master_);
    // Makes a second call, such as the destructor's, do nothing.
    master_ = -1;
}

}  // namespace marchfield::test
