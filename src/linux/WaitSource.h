// A party to the door's one poll(): before each wait it names the descriptors it wants watched,
// and after the wait it is told what poll() found on them. Whatever the door does, it waits in
// that one poll(), so a source is served while the door waits for a key, for room on the caller's
// line or for its next deadline.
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

}  // namespace marchfield
