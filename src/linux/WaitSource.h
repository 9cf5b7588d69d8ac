// A party to the door's one poll(): before each wait it names the descriptors it wants watched,
// and after the wait it is told what poll() found on them. Whatever the door does, it waits in
// that one poll(), so a party is served while the door waits for a key, for room on the caller's
// line, for its next deadline, or for the sysop's shell on an attached terminal.
#pragma once

#include <poll.h>

#include <span>
#include <vector>

namespace marchfield {

class WaitSource {
  public:
    virtual ~WaitSource() = default;
    // Appends the descriptors and events to watch in the coming wait (none leaves the source out
    // of it). Called once per wait, right before the poll().
    virtual void Watch(std::vector<pollfd>& watched) = 0;
    // The entries Watch appended, with what poll() set in revents (all zero when the wait ended
    // for another reason). One call per wait; the source reads, accepts or writes here, once.
    virtual void Ready(std::span<const pollfd> entries) = 0;
    // Milliseconds until the source needs the wait to end although nothing is ready (a retry, a
    // time-out of its own); -1 when it never does.
    virtual int MillisecondsToDue() const { return -1; }
    // The source holds something the door must act on at once: the next wait returns without
    // blocking.
    virtual bool HasWork() const { return false; }
};

// The earlier of two poll() timeouts, where -1 is "never".
int EarlierTimeout(int a, int b);

// The one poll(): the parties in the order given, and the signals' wake-up pipe (drained when it
// woke the wait). Sleeps until a descriptor is ready, a signal comes, `timeout` passes or the
// earliest party is due (-1 for no limit of the caller's own).
class Wait {
  public:
    // One wait. False when poll() itself failed (not for a signal): nothing can be waited for.
    bool Once(std::span<WaitSource* const> parties, int timeout);
    // Whether any of `parties` has work for the door now.
    static bool AnyWork(std::span<WaitSource* const> parties);

  private:
    std::vector<pollfd> watched_;  // reused from wait to wait
    std::vector<std::size_t> firstEntry_;
};

}  // namespace marchfield
