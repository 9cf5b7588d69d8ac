// The sysop's seat at a door, served on the attach socket: the console drawn on the attached
// terminal from the door's screen model, that terminal's key bytes decoded into the door's keys,
// and the shell run on that terminal. It takes part in the door's one wait like every other
// source; with nobody attached it watches only the listening socket.
#pragma once

#include <poll.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "linux/attach/AttachServer.h"
#include "linux/seat/KeyDecoder.h"
#include "platform/Render.h"
#include "platform/ScreenModel.h"

namespace marchfield {

class AttachSeat {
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

    // The wait: the descriptors to watch, what poll() found on them, the escape time-out, and
    // whether a key is ready so that the wait must not block.
    void Watch(std::vector<pollfd>& watched) const;
    void Ready(std::span<const pollfd> entries);
    int MillisecondsToDue() const;
    bool HasWork() const { return decoder_.HasKey() || server_.HasInput(); }

    // Brings the attached terminal up to date with `model`; nothing when nothing changed or
    // nobody is attached. A newly attached terminal is drawn whole.
    void Draw(const ScreenModel& model);
    // The next key the attached terminal typed, or the empty text.
    std::string PollKey();
    // Runs the sysop's shell on the attached terminal until it ends or the sysop goes, then
    // leaves the terminal to be drawn whole again. Returns at once when nobody is attached.
    void RunShell(const ScreenModel& model);

  private:
    void TakeChange();
    // The typed bytes without the terminal's size reports, which resize what is drawn; true in
    // `resized` when the size changed.
    std::string TakeKeyBytes(bool& resized);
    void RelayShell(int master, pid_t child);

    AttachServer server_;
    ShownScreen shown_;
    KeyDecoder decoder_;
    std::chrono::steady_clock::time_point lastSequenceByte_{};
    // The attached terminal's size as it last reported it.
    int rows_ = Console::kRows;
    int columns_ = Console::kColumns;
};

}  // namespace marchfield
