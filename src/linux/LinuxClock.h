// Ticks at the PC rate from local midnight of the day the door started, driven by the monotonic
// clock so that a change of the wall clock or a midnight passed never moves it back.
#pragma once

#include <cstdint>

#include "platform/Platform.h"

namespace marchfield {

inline constexpr std::uint64_t kNanosecondsPerDay = 86'400'000'000'000;

// The tick count at `elapsed` nanoseconds after a start `startOfDay` nanoseconds past local
// midnight; counts on past midnight instead of restarting.
std::uint64_t TicksAt(std::uint64_t startOfDay, std::uint64_t elapsed);
// Whole milliseconds (at least 1) until the tick after the one at that moment begins, so that a
// wait of that long always wakes on the next tick, never just before it.
int MillisecondsToNextTickAt(std::uint64_t startOfDay, std::uint64_t elapsed);
// Whole milliseconds until the count reaches `tick` (0 when it has), rounded up so that a wait of
// that long finds it reached; -1 for kNothingDue, and at most a day for a tick further off.
int MillisecondsToTickAt(std::uint64_t startOfDay, std::uint64_t elapsed, std::uint64_t tick);

// The monotonic clock in whole milliseconds: for the platform's own deadlines and time-outs, which
// neither a change of the wall clock nor the door's ticks may move.
std::int64_t MonotonicMilliseconds();

class LinuxClock : public TickClock {
  public:
    // Reads the local time of day once; from then on only the monotonic clock counts.
    LinuxClock();
    std::uint64_t Ticks() override;
    int MillisecondsToNextTick();
    int MillisecondsToTick(std::uint64_t tick);

  private:
    std::uint64_t Elapsed() const;

    std::uint64_t startOfDay_ = 0;      // nanoseconds past local midnight at start
    std::uint64_t startMonotonic_ = 0;  // the monotonic clock at start, in nanoseconds
};

}  // namespace marchfield
