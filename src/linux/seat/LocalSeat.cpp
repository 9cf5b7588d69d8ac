#include "linux/seat/LocalSeat.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "linux/RawTerminal.h"

namespace marchfield {

namespace {

// CAN ends any control sequence a dropped write cut short, so what follows is understood.
constexpr std::string_view kCancelSequence = "\x18";

bool IsRegularFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

LocalSeat::LocalSeat(int outputFd, bool render, int inputFd)
    : Seat(kEscapeTimeout),
      fd_(outputFd),
      writeFd_(outputFd),
      render_(render && outputFd >= 0),
      inputFd_(inputFd) {
    if (!render_) return;
    if (isatty(fd_) == 1) {
        const int own = OpenPrivateNonBlockingWriter(fd_);
        if (own >= 0) {
            writeFd_ = own;
            ownWriteFd_ = true;
            return;
        }
    }
    const int flags = fcntl(fd_, F_GETFL);
    toggleBlocking_ = !IsRegularFile(fd_) && flags >= 0 && (flags & O_NONBLOCK) == 0;
}

LocalSeat::~LocalSeat() {
    if (ownWriteFd_) close(writeFd_);
}

bool LocalSeat::ReadyToDraw() {
    // Until the door has put something on the console (it does once the caller's line is open)
    // the sysop's screen is left as it is: a door that ends before, on a line that could not be
    // had or a wait for a caller given up, leaves its message where the sysop reads it.
    if (!drawn_ && Untouched()) return false;
    drawn_ = true;
    if (!render_ || !SendPending()) return false;
    if (!shown_.Known()) AskSize();
    return true;
}

// A colour chosen alone changes nothing on the screen: the door sets its first one at once.
bool LocalSeat::Untouched() const {
    const ScreenModel* screen = model();
    return screen == nullptr ||
           (screen->Version() == 0 && screen->CursorRow() == 1 && screen->CursorColumn() == 1 &&
            screen->CursorVisible() && screen->ScrollTop() == 1 &&
            screen->ScrollBottom() == Console::kRows);
}

void LocalSeat::AskSize() {
    winsize size{};
    if (ioctl(writeFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        shown_.Resize(size.ws_row, size.ws_col);
    } else {
        shown_.Resize(Console::kRows, Console::kColumns);
    }
}

void LocalSeat::ReleaseTerminal() {
    if (!render_) return;
    SendPending();
    if (model() != nullptr) Send(HandOver(*model(), shown_));
}

void LocalSeat::ReclaimTerminal() {
    shown_.MarkUnknown();
    if (!pending_.empty()) DropPending();
}

void LocalSeat::RestoreTerminal() {
    if (!render_) return;
    if (!drawn_ && Untouched()) {
        // Nothing was drawn, so there is nothing to put back.
        render_ = false;
        return;
    }
    Draw();
    if (!pending_.empty()) DropPending();
    Send(kTerminalResetSequence);
    render_ = false;
    pending_.clear();
}

void LocalSeat::DropPending() {
    pending_.clear();
    cut_ = true;
}

void LocalSeat::Send(std::string_view bytes) {
    if (bytes.empty()) return;
    if (cut_) {
        pending_ += kCancelSequence;
        cut_ = false;
    }
    pending_ += bytes;
    SendPending();
}

// A terminal that has gone away (the sysop's window closed) cannot be drawn on: the console goes
// headless instead of failing the caller's game.
bool LocalSeat::SendPending() {
    std::size_t sent = 0;
    while (render_ && sent < pending_.size()) {
        int flags = 0;
        if (toggleBlocking_) {
            flags = fcntl(writeFd_, F_GETFL);
            fcntl(writeFd_, F_SETFL, flags | O_NONBLOCK);
        }
        const ssize_t written = write(writeFd_, pending_.data() + sent, pending_.size() - sent);
        const int error = errno;
        if (toggleBlocking_) fcntl(writeFd_, F_SETFL, flags);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (written < 0 && error == EINTR) {
            continue;
        } else if (written < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            break;
        } else {
            render_ = false;
        }
    }
    pending_.erase(0, sent);
    if (!render_) pending_.clear();
    return pending_.empty();
}

void LocalSeat::ReadReady(short revents) {
    if (inputFd_ < 0 || revents == 0) return;
    if ((revents & POLLIN) == 0) {
        // Hung up or failed with nothing left to read.
        inputFd_ = -1;
        return;
    }
    char bytes[256];
    const ssize_t count = read(inputFd_, bytes, sizeof bytes);
    if (count > 0) {
        FeedKeys(std::string_view(bytes, static_cast<std::size_t>(count)));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
        inputFd_ = -1;
    }
}

void LocalSeat::Watch(std::vector<pollfd>& watched) {
    keyEntry_ = roomEntry_ = -1;
    int count = 0;
    if (inputFd_ >= 0) {
        keyEntry_ = count++;
        watched.push_back({inputFd_, POLLIN, 0});
    }
    // A draw the terminal has not taken all of yet is finished when the terminal has room.
    if (PendingOutput() && WriteDescriptor() >= 0) {
        roomEntry_ = count++;
        watched.push_back({WriteDescriptor(), POLLOUT, 0});
    }
}

void LocalSeat::Ready(std::span<const pollfd> entries) {
    if (keyEntry_ >= 0) ReadReady(entries[static_cast<std::size_t>(keyEntry_)].revents);
    if (roomEntry_ >= 0 && (entries[static_cast<std::size_t>(roomEntry_)].revents &
                            (POLLOUT | POLLHUP | POLLERR)) != 0) {
        Draw();
    }
}

}  // namespace marchfield
