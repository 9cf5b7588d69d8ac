#include "linux/LinuxPlatform.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "linux/AttachSocket.h"

namespace marchfield {

LinuxPlatform::LinuxPlatform()
    : terminal_(0, 1),
      keyboard_(terminal_.IsTerminal() ? terminal_.InputDescriptor() : -1),
      shell_(console_, terminal_, keyboard_) {}

LinuxPlatform::~LinuxPlatform() {
    RestoreTerminal();
}

void LinuxPlatform::RestoreTerminal() {
    // An attached sysop sees the console as the door left it, as far as the terminal takes it
    // now: the door does not wait for it.
    seat_.Draw(console_);
    console_.RestoreTerminal();
    terminal_.Restore();
}

void LinuxPlatform::ServeConsole(const std::string& node) {
    if (seat_.Listening() || (console_.Renders() && !attachWithConsole_)) return;
    std::string name = node;
    if (!IsAttachNodeName(name)) name = std::to_string(getpid());
    seat_.Listen(AttachSocketPath("", name));
}

void LinuxPlatform::WaitForInput(WaitSources sources) {
    console_.Flush();
    seat_.Draw(console_);
    if (keyboard_.HasKey() || seat_.HasWork()) return;
    std::vector<pollfd> watched;
    if (keyboard_.PollDescriptor() >= 0) watched.push_back({keyboard_.PollDescriptor(), POLLIN, 0});
    if (sources == WaitSources::kKeyboardAndLine && line_.PollDescriptor() >= 0) {
        watched.push_back({line_.PollDescriptor(), POLLIN, 0});
    }
    const std::size_t seatEntries = watched.size();
    seat_.Watch(watched);
    int timeout = std::max(0, clock_.MillisecondsToNextTick());
    for (const int due : {keyboard_.MillisecondsToEscapeTimeout(), seat_.MillisecondsToDue()}) {
        if (due >= 0) timeout = std::min(timeout, due);
    }
    // Whatever woke the wait (input, a tick, a signal) is for the door's loop to look at.
    if (poll(watched.data(), watched.size(), timeout) > 0) {
        seat_.Ready(std::span<const pollfd>(watched).subspan(seatEntries));
    }
}

}  // namespace marchfield
