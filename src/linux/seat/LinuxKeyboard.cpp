/*
 * Turns what poll() reported on the terminal into keys: ReadReady feeds the bytes to the decoder
 * and notes the time, and Poll hands out decoded keys, taking an unfinished sequence as ESC once
 * it is overdue.
 */
#include "linux/seat/LinuxKeyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace marchfield {

LinuxKeyboard::LinuxKeyboard(int fd) : fd_(fd) {}

std::string LinuxKeyboard::Poll() {
    // Keys already queued go out first; until they are gone, a late byte can still complete the
    // sequence.
    if (!decoder_.HasKey() && decoder_.NeedsMoreBytes() && MillisecondsToEscapeTimeout() == 0) {
        decoder_.EscapeTimedOut();
    }
    return decoder_.Next();
}

int LinuxKeyboard::MillisecondsToEscapeTimeout() const {
    if (!decoder_.NeedsMoreBytes()) return -1;
    const auto waited = std::chrono::steady_clock::now() - lastSequenceByte_;
    if (waited >= kEscapeTimeout) return 0;
    // Rounded up, so that a wait of this long always finds the time-out due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(kEscapeTimeout - waited);
    // After 49.4 ms the 0.6 left gives 1; cut to 0, Poll would take it as due.
    return static_cast<int>(left.count());
}

void LinuxKeyboard::Reset() {
    decoder_.Reset();
}

void LinuxKeyboard::ReadReady(short revents) {
    if (fd_ < 0 || revents == 0) return;
    if ((revents & POLLIN) == 0) {
        // Hung up or failed with nothing left to read.
        fd_ = -1;
        return;
    }
    char bytes[256];
    const ssize_t count = read(fd_, bytes, sizeof bytes);
    if (count > 0) {
        decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(count)));
        // Each read that leaves a sequence unfinished restarts the full wait.
        if (decoder_.NeedsMoreBytes()) lastSequenceByte_ = std::chrono::steady_clock::now();
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        fd_ = -1;
    }
}

}  // namespace marchfield
