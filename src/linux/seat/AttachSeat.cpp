#include "linux/seat/AttachSeat.h"

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "linux/Signals.h"
#include "linux/attach/AttachSocket.h"
#include "linux/seat/ShellLauncher.h"

namespace marchfield {

namespace {

// A descriptor that becomes readable when the child ends; -1 where the kernel has none.
int ChildEndDescriptor(pid_t child) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
    (void)child;
    return -1;
#endif
}

}  // namespace

AttachSeat::AttachSeat(int diagnosticsFd, std::size_t maxBacklog, int sendBuffer)
    : Seat(kEscapeTimeout), server_(diagnosticsFd, maxBacklog, sendBuffer) {}

void AttachSeat::Watch(std::vector<pollfd>& watched) {
    pollfd entries[AttachServer::kPollEntries];
    const int count = server_.AddPollEntries(entries);
    watched.insert(watched.end(), entries, entries + count);
}

void AttachSeat::Ready(std::span<const pollfd> entries) {
    server_.HandlePollEntries(entries.data(), static_cast<int>(entries.size()));
    TakeChange();
}

// A sysop who comes or goes starts afresh: a new terminal shows nothing yet, and half a key
// sequence of one who left is no key.
void AttachSeat::TakeChange() {
    if (!server_.TakeChange()) return;
    rows_ = Console::kRows;
    columns_ = Console::kColumns;
    shown_ = ShownScreen();
    decoder_.Reset();
}

std::string AttachSeat::TakeTyped(bool& resized) {
    int rows = rows_;
    int columns = columns_;
    std::string keys = TakeSizeReports(server_.TakeInput(), rows, columns);
    resized = rows != rows_ || columns != columns_;
    if (resized) {
        rows_ = rows;
        columns_ = columns;
        shown_.Resize(rows, columns);
    }
    return keys;
}

bool AttachSeat::ReadyToDraw() {
    TakeChange();
    return server_.Attached();
}

void AttachSeat::Send(std::string_view bytes) {
    server_.Send(bytes);
    TakeChange();
}

void AttachSeat::TakeKeyBytes() {
    TakeChange();
    if (!decoder_.HasKey() && server_.HasInput()) {
        bool resized = false;
        FeedKeys(TakeTyped(resized));
    }
}

// The shell's pseudo-terminal and the attach connection, relayed while the shell runs: the
// attached terminal's bytes to the shell, the shell's output to the terminal. A sysop who goes
// away meanwhile, or a door asked to end, hangs the shell up as closing a terminal does.
class AttachSeat::ShellRelay : public WaitSource {
  public:
    ShellRelay(AttachSeat& seat, int master, pid_t child)
        : seat_(seat),
          master_(master),
          child_(child),
          childEnd_(ChildEndDescriptor(child)),
          hangUp_(child, true) {}
    ~ShellRelay() override {
        if (master_ >= 0) {
            // What the shell said last still reaches the terminal.
            char bytes[4096];
            ssize_t got = 0;
            while ((got = read(master_, bytes, sizeof bytes)) > 0) {
                seat_.server_.Send(std::string_view(bytes, static_cast<std::size_t>(got)));
            }
            close(master_);
        }
        if (childEnd_ >= 0) close(childEnd_);
    }
    ShellRelay(const ShellRelay&) = delete;
    ShellRelay& operator=(const ShellRelay&) = delete;

    bool Done() const { return done_; }

    void Watch(std::vector<pollfd>& watched) override {
        serverEntries_ = seat_.server_.AddPollEntries(serverEntry_);
        watched.insert(watched.end(), serverEntry_, serverEntry_ + serverEntries_);
        masterEntry_ = -1;
        if (master_ >= 0) {
            short events = 0;
            // The shell waits while the terminal has not taken what it wrote.
            if (!seat_.server_.HasBacklog() || !seat_.server_.Attached()) events |= POLLIN;
            if (!toShell_.empty()) events |= POLLOUT;
            masterEntry_ = serverEntries_;
            watched.push_back({master_, events, 0});
        }
        if (childEnd_ >= 0) watched.push_back({childEnd_, POLLIN, 0});
    }

    // Without a descriptor for the child's end, its end is looked for a few times a second; a
    // shell hung up is waited for until its grace is over.
    int MillisecondsToDue() const override {
        if (hangUp_.Started()) return hangUp_.MillisecondsLeft();
        return childEnd_ >= 0 ? -1 : 200;
    }

    void Ready(std::span<const pollfd> entries) override {
        seat_.server_.HandlePollEntries(entries.data(), serverEntries_);
        bool resized = false;
        toShell_ += seat_.TakeTyped(resized);
        if (resized && master_ >= 0) {
            // The shell's terminal takes the attached terminal's new size (and its programs
            // hear of it as from any terminal).
            winsize size{};
            size.ws_row = static_cast<unsigned short>(seat_.rows_);
            size.ws_col = static_cast<unsigned short>(seat_.columns_);
            ioctl(master_, TIOCSWINSZ, &size);
        }
        if (master_ >= 0 && masterEntry_ >= 0) {
            const short events = entries[static_cast<std::size_t>(masterEntry_)].revents;
            if ((events & POLLOUT) != 0 && !toShell_.empty()) {
                const ssize_t written = write(master_, toShell_.data(), toShell_.size());
                if (written > 0) toShell_.erase(0, static_cast<std::size_t>(written));
            }
            if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char bytes[4096];
                const ssize_t got = read(master_, bytes, sizeof bytes);
                if (got > 0) {
                    seat_.server_.Send(std::string_view(bytes, static_cast<std::size_t>(got)));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    // Every end of the shell's terminal is closed: the shell has gone.
                    close(master_);
                    master_ = -1;
                }
            }
        }
        const bool doorEnding = signals::EndRequested() || signals::HangUpPending();
        if ((!seat_.server_.Attached() || doorEnding) && !hangUp_.Started()) {
            if (master_ >= 0) close(master_);
            master_ = -1;
            hangUp_.Start();
        }
        int status = 0;
        const pid_t ended = waitpid(child_, &status, WNOHANG);
        if (ended == child_ || (ended < 0 && errno == ECHILD)) {
            done_ = true;
        } else if (hangUp_.Started() && hangUp_.MillisecondsLeft() == 0) {
            Kill();
        }
    }

    // Nothing more can be relayed: the shell is ended rather than left behind.
    void Kill() {
        hangUp_.Kill();
        done_ = true;
    }

  private:
    AttachSeat& seat_;
    int master_;
    pid_t child_;
    int childEnd_;
    std::string toShell_;
    ShellHangUp hangUp_;  // the shell leads the session its pseudo-terminal was made for
    bool done_ = false;
    pollfd serverEntry_[AttachServer::kPollEntries]{};
    int serverEntries_ = 0;
    int masterEntry_ = -1;  // among this wait's entries; -1 when the shell's terminal is closed
};

void AttachSeat::RunShell(const ScreenModel& model, Wait& wait) {
    TakeChange();
    if (!server_.Attached()) return;
    server_.Send(HandOver(model, shown_));
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    int master = -1;
    const pid_t child = StartShellOnPseudoTerminal(LoginShellPath(), size, master);
    if (child < 0) {
        server_.Send(std::string("marchfield: the shell cannot be started: ") +
                     std::strerror(errno) + "\r\n");
    } else {
        ShellRelay relay(*this, master, child);
        WaitSource* const parties[] = {&relay};
        while (!relay.Done()) {
            if (!wait.Once(parties, -1)) relay.Kill();
        }
    }
    // The shell may have left anything on the terminal: it is drawn whole, and a key half typed
    // in the shell is no key of the door's.
    shown_.MarkUnknown();
    decoder_.Reset();
    TakeChange();
}

}  // namespace marchfield
