#include "linux/line/LinuxStreamLine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "linux/RawTerminal.h"

namespace marchfield {

namespace {

constexpr int kClearToSend = 0x10;
constexpr int kDataSetReady = 0x20;
constexpr int kRequestToSend = 0x02;

bool IsSocket(int fd) {
    struct stat node {};
    return fstat(fd, &node) == 0 && S_ISSOCK(node.st_mode);
}

// What a failed read or write says about the connection: anything but "try again" means the
// caller is gone (EOF aside, EIO from a closed pseudo-terminal, ECONNRESET, EPIPE, ENOTCONN).
bool TryAgain(int errnoValue) {
    return errnoValue == EAGAIN || errnoValue == EWOULDBLOCK || errnoValue == EINTR;
}

}  // namespace

LinuxStreamLine::~LinuxStreamLine() {
    Close();
}

void LinuxStreamLine::Attach(const Ends& ends) {
    Close();
    ends_ = ends;
    hungUp_ = false;
    shadowControl_ = kDataTerminalReady | kRequestToSend;
    keys_.clear();
    keysTaken_ = 0;
    filter_ = TelnetFilter(ends.telnet, ends.negotiated);
    inputIsSocket_ = IsSocket(ends.input);
    outputIsSocket_ = IsSocket(ends.output);
    // A socket is read and written with per-call flags: its open file is shared with the board,
    // which must not find it changed after the door. Standard streams that are not sockets are
    // made non-blocking for the door's run and put back on Close().
    if (!inputIsSocket_) {
        savedInputFlags_ = fcntl(ends.input, F_GETFL);
        if (savedInputFlags_ >= 0) fcntl(ends.input, F_SETFL, savedInputFlags_ | O_NONBLOCK);
    }
    if (!outputIsSocket_) {
        // A board that closes its end of a pipe or terminal must find the door at its next
        // write as a hang-up (EPIPE), not killed by SIGPIPE before it could end its own way.
        signal(SIGPIPE, SIG_IGN);
        savedOutputFlags_ = fcntl(ends.output, F_GETFL);
        if (savedOutputFlags_ >= 0) fcntl(ends.output, F_SETFL, savedOutputFlags_ | O_NONBLOCK);
    }
    if (isatty(ends.input) == 1) MakeRaw(ends.input);
    // The opening offer goes out as the line's first reply, ahead of anything of the door's.
    replies_ = filter_.Offer();
}

// The caller's keys reach the door as typed: ^C, ^Z and ^\ are data, not signals, ^S and ^Q do not
// stop the output, Enter is not turned into a line feed, nothing is echoed by the terminal (the
// door echoes), and the door's CR LF goes out as written.
void LinuxStreamLine::MakeRaw(int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return;
    savedMode_ = mode;
    mode.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                           IXOFF | IXANY | IMAXBEL);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    RestoreCallerTerminalOnCrash(fd, savedMode_);
    ttyRaw_ = tcsetattr(fd, TCSANOW, &mode) == 0;
    if (!ttyRaw_) RestoreCallerTerminalOnCrash(-1, savedMode_);
}

void LinuxStreamLine::RestoreModes() {
    // The caller may be gone (EIO): then there is nothing to put back, and nothing is reported.
    if (ttyRaw_) {
        tcsetattr(ends_.input, TCSANOW, &savedMode_);
        RestoreCallerTerminalOnCrash(-1, savedMode_);
    }
    ttyRaw_ = false;
    if (savedInputFlags_ >= 0) fcntl(ends_.input, F_SETFL, savedInputFlags_);
    if (savedOutputFlags_ >= 0) fcntl(ends_.output, F_SETFL, savedOutputFlags_);
    savedInputFlags_ = savedOutputFlags_ = -1;
}

bool LinuxStreamLine::Fill() {
    if (ends_.input < 0 || hungUp_) return false;
    char bytes[4096];
    for (;;) {
        const ssize_t got = inputIsSocket_ ? recv(ends_.input, bytes, sizeof bytes, MSG_DONTWAIT)
                                           : read(ends_.input, bytes, sizeof bytes);
        if (got == 0 || (got < 0 && !TryAgain(errno))) {
            hungUp_ = true;
            return false;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (keysTaken_ == keys_.size()) {
            keys_.clear();
            keysTaken_ = 0;
        }
        const std::size_t before = keys_.size();
        // A read that held only telnet commands leaves nothing for the door; whatever follows
        // them makes the next wait's poll() report the line readable again.
        filter_.Decode(std::string_view(bytes, static_cast<std::size_t>(got)), keys_, replies_);
        return keys_.size() > before;
    }
}

void LinuxStreamLine::ReleaseHeld() {
    if (keysTaken_ == keys_.size()) {
        keys_.clear();
        keysTaken_ = 0;
    }
    filter_.Release(keys_);
}

bool LinuxStreamLine::ByteWaiting() {
    return keysTaken_ < keys_.size();
}

int LinuxStreamLine::ReadByte() {
    if (keysTaken_ >= keys_.size()) return -1;
    return static_cast<unsigned char>(keys_[keysTaken_++]);
}

void LinuxStreamLine::ReadReady(short revents) {
    if (ends_.input < 0 || hungUp_ || revents == 0) return;
    if ((revents & POLLIN) != 0) {
        Fill();
    } else if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        hungUp_ = true;
    }
}

void LinuxStreamLine::WriteReady(short revents) {
    if (ends_.output >= 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp_ = true;
}

void LinuxStreamLine::HangUpReady(short revents) {
    if (ends_.input >= 0 && (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0) {
        hungUp_ = true;
    }
}

long LinuxStreamLine::WriteSome(std::string_view bytes) {
    if (ends_.output < 0 || hungUp_) return -1;
    for (;;) {
        const ssize_t put = outputIsSocket_ ? send(ends_.output, bytes.data(), bytes.size(),
                                                   MSG_DONTWAIT | MSG_NOSIGNAL)
                                            : write(ends_.output, bytes.data(), bytes.size());
        if (put >= 0) return static_cast<long>(put);
        if (errno == EINTR) continue;
        if (TryAgain(errno)) return 0;
        hungUp_ = true;
        return -1;
    }
}

void LinuxStreamLine::Encode(std::string_view bytes, std::string& out) const {
    filter_.Encode(bytes, out);
}

void LinuxStreamLine::TakeReplies(std::string& out) {
    out += replies_;
    replies_.clear();
}

int LinuxStreamLine::ReadModemStatus() {
    if (ends_.input < 0) return -1;
    if (hungUp_) return 0;
    return kCarrierDetect | kDataSetReady | kClearToSend;
}

int LinuxStreamLine::ReadModemControl() {
    return ends_.input < 0 ? -1 : shadowControl_;
}

bool LinuxStreamLine::WriteModemControl(int value) {
    if (ends_.input < 0) return false;
    shadowControl_ = value & (kDataTerminalReady | kRequestToSend);
    return true;
}

void LinuxStreamLine::Close() {
    if (ends_.input < 0) return;
    RestoreModes();
    if (ends_.owned) {
        close(ends_.input);
        if (ends_.output != ends_.input) close(ends_.output);
    }
    ends_ = Ends{};
    hungUp_ = false;
    keys_.clear();
    keysTaken_ = 0;
    replies_.clear();
}

}  // namespace marchfield
