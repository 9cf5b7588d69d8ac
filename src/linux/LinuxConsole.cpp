#include "linux/LinuxConsole.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace marchfield {

namespace {

// CAN ends any control sequence a dropped write cut short, so what follows is understood.
constexpr std::string_view kCancelSequence = "\x18";

bool IsRegularFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int OpenPrivateNonBlockingWriter(int fd) {
    constexpr int kFlags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int own = open(self.c_str(), kFlags);
    if (own >= 0) return own;
    char path[PATH_MAX];
    if (ttyname_r(fd, path, sizeof path) == 0) own = open(path, kFlags);
    return own;
}

LinuxConsole::LinuxConsole() : LinuxConsole(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1) {}

LinuxConsole::LinuxConsole(int fd, bool render)
    : fd_(fd), writeFd_(fd), render_(render && fd >= 0) {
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

LinuxConsole::~LinuxConsole() {
    if (ownWriteFd_) close(writeFd_);
}

void LinuxConsole::Flush() {
    // Until the door has put something on the console (it does once the caller's line is open)
    // the sysop's screen is left as it is: a door that ends before, on a line that could not be
    // had or a wait for a caller given up, leaves its message where the sysop reads it.
    if (!drawn_ && Untouched()) return;
    drawn_ = true;
    if (!render_ || !SendPending()) return;
    if (!shown_.Known()) AskSize();
    Send(Render(*this, shown_));
}

// A colour chosen alone changes nothing on the screen: the door sets its first one at once.
bool LinuxConsole::Untouched() const {
    return Version() == 0 && CursorRow() == 1 && CursorColumn() == 1 && CursorVisible() &&
           ScrollTop() == 1 && ScrollBottom() == kRows;
}

void LinuxConsole::AskSize() {
    winsize size{};
    if (ioctl(writeFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        shown_.Resize(size.ws_row, size.ws_col);
    } else {
        shown_.Resize(kRows, kColumns);
    }
}

void LinuxConsole::ReleaseTerminal() {
    if (!render_) return;
    SendPending();
    Send(HandOver(*this, shown_));
}

void LinuxConsole::ReclaimTerminal() {
    shown_.MarkUnknown();
    if (!pending_.empty()) DropPending();
}

void LinuxConsole::RestoreTerminal() {
    if (!render_) return;
    if (!drawn_ && Untouched()) {
        // Nothing was drawn, so there is nothing to put back.
        render_ = false;
        return;
    }
    Flush();
    if (!pending_.empty()) DropPending();
    Send(kTerminalResetSequence);
    render_ = false;
    pending_.clear();
}

void LinuxConsole::DropPending() {
    pending_.clear();
    cut_ = true;
}

void LinuxConsole::Send(std::string_view bytes) {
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
bool LinuxConsole::SendPending() {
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

}  // namespace marchfield
