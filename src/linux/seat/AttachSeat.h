// The sysop's seat served on the attach socket: the door's screen drawn on the attached terminal,
// that terminal's key bytes decoded into the door's keys, and the shell run on that terminal. It
// takes part in the door's one wait like every other party; with nobody attached it watches only
// the listening socket.
#pragma once

#include <poll.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "linux/WaitSource.h"
#include "linux/attach/AttachServer.h"
#include "linux/seat/Seat.h"
#include "platform/ScreenModel.h"

namespace marchfield {

class AttachSeat : public Seat {
  public:
    // How long a begun escape sequence from the attached terminal may wait for its next byte
    // before it counts as a lone ESC: as long as at the door's own keyboard, plus the network's
    // share, since the bytes may come in pieces.
    static constexpr std::chrono::milliseconds kEscapeTimeout{100};
    // The shell's output waiting for the attached terminal beyond this: the shell is not read
    // until the terminal has taken some.
    static constexpr std::size_t kShellBacklog = 64 * 1024;

    // `maxBacklog` and `sendBuffer` as for AttachServer.
    explicit AttachSeat(int diagnosticsFd = 2, std::size_t maxBacklog = AttachServer::kMaxBacklog,
                        int sendBuffer = 0);

    // Serves the seat at `path`; false (the reason said on the diagnostics descriptor) when no
    // socket can be made there, and the door goes on without.
    bool Listen(const std::string& path) { return server_.Listen(path); }
    bool Listening() const { return server_.Listening(); }
    bool Attached() const { return server_.Attached(); }
    const std::string& Path() const { return server_.Path(); }

    // The wait: the server's descriptors, and whether a key or key bytes are ready so that the
    // wait must not block.
    void Watch(std::vector<pollfd>& watched) override;
    void Ready(std::span<const pollfd> entries) override;
    bool HasWork() const override { return Seat::HasWork() || server_.HasInput(); }

    // Runs the sysop's shell on the attached terminal until it ends or the sysop goes, its
    // pseudo-terminal relayed as a party of `wait`; then leaves the terminal to be drawn whole
    // again. Returns at once when nobody is attached.
    void RunShell(const ScreenModel& model, Wait& wait);

  protected:
    // A newly attached terminal is drawn whole; nothing is drawn with nobody attached.
    bool ReadyToDraw() override;
    void Send(std::string_view bytes) override;
    // Key bytes are decoded no further ahead than the door takes keys, so a flood of them waits
    // in the socket instead of in the door's memory.
    void TakeKeyBytes() override;

  private:
    class ShellRelay;

    void TakeChange();
    // The typed bytes without the terminal's size reports, which resize what is drawn; true in
    // `resized` when the size changed.
    std::string TakeTyped(bool& resized);

    AttachServer server_;
    // The attached terminal's size as it last reported it.
    int rows_ = Console::kRows;
    int columns_ = Console::kColumns;
};

}  // namespace marchfield
