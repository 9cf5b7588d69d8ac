/*
 * Converts nanoseconds since local midnight into ticks, and ticks back into waits in milliseconds.
 * LinuxClock reads the wall clock once, at construction, and adds monotonic time to it afterwards;
 * the functions ending in At do the arithmetic on plain numbers and touch no clock. Counts round
 * down and waits round up, so that a wait does not end just before its tick.
 */
#include "linux/LinuxClock.h"

#include <time.h>

namespace marchfield {

namespace {

// 1,573,040 ticks in 86,400 s reduced by their common factor 80, so that the products below stay
// inside 64 bits for any time within a day.
constexpr std::uint64_t kTicksPerUnit = kTicksPerDay / 80;              // 19,663
constexpr std::uint64_t kNanosecondsPerUnit = kNanosecondsPerDay / 80;  // 1.08e12

std::uint64_t Nanoseconds(const timespec& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(time.tv_nsec);
}

}  // namespace

std::int64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Whole days are split off first, so the product stays under about 1.7e18. One second past
// midnight gives 18 ticks (18.2 rounded down); a day later the same moment gives 1,573,058.
std::uint64_t TicksAt(std::uint64_t startOfDay, std::uint64_t elapsed) {
    const std::uint64_t sinceMidnight = startOfDay + elapsed;
    const std::uint64_t days = sinceMidnight / kNanosecondsPerDay;
    const std::uint64_t intoDay = sinceMidnight % kNanosecondsPerDay;
    return days * kTicksPerDay + intoDay * kTicksPerUnit / kNanosecondsPerUnit;
}

int MillisecondsToNextTickAt(std::uint64_t startOfDay, std::uint64_t elapsed) {
    const std::uint64_t sinceMidnight = startOfDay + elapsed;
    const std::uint64_t days = sinceMidnight / kNanosecondsPerDay;
    const std::uint64_t intoDay = sinceMidnight % kNanosecondsPerDay;
    const std::uint64_t nextTick = intoDay * kTicksPerUnit / kNanosecondsPerUnit + 1;
    // The first nanosecond at which the next tick is counted (the last tick of a day ends at the
    // next midnight exactly).
    const std::uint64_t nextStart =
        (nextTick * kNanosecondsPerUnit + kTicksPerUnit - 1) / kTicksPerUnit;
    // At midnight the next tick is 1 and starts at 54,925,495 ns, which rounds up to 55 ms.
    // nextStart is later than intoDay, so the result is at least 1 ms.
    const std::uint64_t wait = days * kNanosecondsPerDay + nextStart - sinceMidnight;
    return static_cast<int>((wait + 999'999) / 1'000'000);
}

int MillisecondsToTickAt(std::uint64_t startOfDay, std::uint64_t elapsed, std::uint64_t tick) {
    // Must precede the comparisons, because kNothingDue is a marker and not a tick to wait for.
    if (tick == kNothingDue) return -1;
    constexpr int kMillisecondsPerDay = 86'400'000;
    const std::uint64_t now = TicksAt(startOfDay, elapsed);
    if (tick <= now) return 0;
    // The check above has made tick greater than now, so the subtraction cannot wrap. The cap
    // keeps the result inside an int.
    if (tick - now >= kTicksPerDay) return kMillisecondsPerDay;
    // The first nanosecond past midnight at which `tick` is counted.
    const std::uint64_t days = tick / kTicksPerDay;
    const std::uint64_t intoDay = tick % kTicksPerDay;
    const std::uint64_t start = days * kNanosecondsPerDay +
                                (intoDay * kNanosecondsPerUnit + kTicksPerUnit - 1) / kTicksPerUnit;
    const std::uint64_t wait = start - (startOfDay + elapsed);
    return static_cast<int>((wait + 999'999) / 1'000'000);
}

LinuxClock::LinuxClock() {
    timespec wall{};
    timespec monotonic{};
    clock_gettime(CLOCK_REALTIME, &wall);
    // Read right after the wall clock, so that both values stand for nearly the same moment.
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    startMonotonic_ = Nanoseconds(monotonic);

    // localtime_r is not required to look at TZ itself, so the zone is set up first.
    tzset();
    tm local{};
    localtime_r(&wall.tv_sec, &local);
    // A leap second (second 60) still belongs to the day it ends.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    const std::uint64_t secondsOfDay = static_cast<std::uint64_t>(local.tm_hour) * 3600 +
                                       static_cast<std::uint64_t>(local.tm_min) * 60 +
                                       static_cast<std::uint64_t>(second);
    startOfDay_ = secondsOfDay * 1'000'000'000u + static_cast<std::uint64_t>(wall.tv_nsec);
}

std::uint64_t LinuxClock::Elapsed() const {
    timespec monotonic{};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const std::uint64_t now = Nanoseconds(monotonic);
    // Unsigned subtraction would wrap to a huge time if now were the smaller, so 0 is given
    // instead.
    return now > startMonotonic_ ? now - startMonotonic_ : 0;
}

std::uint64_t LinuxClock::Ticks() {
    return TicksAt(startOfDay_, Elapsed());
}

int LinuxClock::MillisecondsToNextTick() {
    return MillisecondsToNextTickAt(startOfDay_, Elapsed());
}

int LinuxClock::MillisecondsToTick(std::uint64_t tick) {
    return MillisecondsToTickAt(startOfDay_, Elapsed(), tick);
}

}  // namespace marchfield
