// `marchfield --attach[=NODE]`: the sysop's terminal attached to a running door's console. The
// terminal is put raw and its key bytes go to the door as they are typed (the door decodes them
// as it decodes its own keyboard's); what the door sends is the console, drawn for this terminal.
// Ctrl-] then q detaches and leaves the terminal as it was.
#pragma once

#include <string>
#include <string_view>

namespace marchfield {

// The byte that begins the detach key (Ctrl-]) and the key that completes it.
inline constexpr char kDetachPrefix = 0x1d;
inline constexpr char kDetachKey = 'q';

// Takes the detach key out of the typed bytes: Ctrl-] then q detaches, Ctrl-] Ctrl-] sends one
// Ctrl-], Ctrl-] then any other byte sends both. A Ctrl-] at the end of one read waits for the
// next.
class DetachKeyFilter {
  public:
    // The bytes to send to the door; sets `detach` when the detach key was typed (what follows
    // it is dropped).
    std::string Feed(std::string_view typed, bool& detach);

  private:
    bool prefixSeen_ = false;
};

// Attaches the terminal on `inFd`/`outFd` to the door serving `node` in `folder` ("" the
// working folder); with no node, to the one door running there, or lists them when there are
// several. Messages go to `errFd`. Returns the exit status: status::kUsage for a name that is no
// node, kUnavailable when no door runs there, kTryAgain while another sysop is attached,
// kNoPermission for another user's door.
int RunAttach(const std::string& folder, const std::string& node, int inFd, int outFd, int errFd);

}  // namespace marchfield
