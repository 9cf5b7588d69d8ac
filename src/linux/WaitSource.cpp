/*
 * Builds one poll() call from the signal pipe and the descriptors each party adds, then hands each
 * party its own slice of the results.
 */
#include "linux/WaitSource.h"

#include <algorithm>
#include <cerrno>

#include "linux/Signals.h"

namespace marchfield {

int EarlierTimeout(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
}

bool Wait::AnyWork(std::span<WaitSource* const> parties) {
    return std::any_of(parties.begin(), parties.end(),
                       [](const WaitSource* party) { return party->HasWork(); });
}

bool Wait::Once(std::span<WaitSource* const> parties, int timeout) {
    watched_.clear();
    firstEntry_.clear();
    // Always entry 0, which the check after poll() relies on; poll() skips a descriptor of -1.
    watched_.push_back({signals::WakeDescriptor(), POLLIN, 0});
    for (WaitSource* party : parties) {
        firstEntry_.push_back(watched_.size());
        party->Watch(watched_);
        timeout = EarlierTimeout(timeout, party->MillisecondsToDue());
    }
    // A closing bound, so that the last party's slice has an end too: parties adding 2 and 0
    // descriptors give 1, 3, 3, and the second gets an empty span.
    firstEntry_.push_back(watched_.size());

    const int ready = poll(watched_.data(), watched_.size(), timeout);
    const bool failed = ready < 0 && errno != EINTR;
    if (ready < 0) {
        // A signal: whatever it asked for is for the door's loop to look at.
        for (pollfd& entry : watched_) entry.revents = 0;
    }
    if ((watched_[0].revents & POLLIN) != 0) signals::Drain();
    for (std::size_t i = 0; i < parties.size(); ++i) {
        parties[i]->Ready(std::span<const pollfd>(watched_.data() + firstEntry_[i],
                                                  firstEntry_[i + 1] - firstEntry_[i]));
    }
    return !failed;
}

}  // namespace marchfield
