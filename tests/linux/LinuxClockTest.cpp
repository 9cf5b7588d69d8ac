// The tick count from the time of day at start and the monotonic time since.
#include <gtest/gtest.h>

#include <cstdint>

#include "linux/LinuxClock.h"

namespace marchfield::test {
namespace {

// Times in these tests are whole nanoseconds in 64 bits. A year is about 3.2e16 of them, far below
// the limit.
constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kHour = 3600 * kSecond;
constexpr std::uint64_t kDay = kNanosecondsPerDay;
// One tick is 86,400 s / 1,573,040 = 54,925,494.58 ns: tick 1 begins at 54,925,495 ns and tick 2
// at 109,850,990 ns.
constexpr std::uint64_t kTickOneStarts = 54'925'495;
constexpr std::uint64_t kTickTwoStarts = 109'850'990;

// The expected count is the number of whole ticks begun, rounded down: noon is half of 1,573,040,
// or 786,520. Start and elapsed time are added first, so 5 ns short of tick 1 plus 5 ns elapsed is
// tick 1.
TEST(LinuxClockTicks, FromTheTimeOfDayAtStartAndCountingOnPastMidnight) {
    struct Case {
        const char* what;
        std::uint64_t startOfDay;
        std::uint64_t elapsed;
        std::uint64_t ticks;
    };
    // The count does not wrap at midnight: one nanosecond past the day's last gives kTicksPerDay,
    // not 0. A door minute is a whole number of ticks and slightly shorter than a real one, so
    // minute 600 begins at about 9:59:47.2 and not at 10:00.
    const Case cases[] = {
        {"midnight", 0, 0, 0},
        {"just before tick 1", kTickOneStarts - 1, 0, 0},
        {"tick 1", kTickOneStarts, 0, 1},
        {"tick 1 reached by elapsed time", kTickOneStarts - 5, 5, 1},
        {"the first tick of door minute 600", 35'987'184'051'264, 0, 600 * kTicksPerMinute},
        {"the last tick of door minute 599", 35'987'184'051'263, 0, 600 * kTicksPerMinute - 1},
        {"noon", 12 * kHour, 0, 786'520},
        {"the last nanosecond of the day", kDay - 1, 0, 1'573'039},
        {"midnight passed: counting on", kDay - 1, 1, kTicksPerDay},
        {"23:59 plus two minutes", (23 * 3600 + 59 * 60) * kSecond, 120 * kSecond, 1'574'132},
        {"a day boundary passed, from noon", 12 * kHour, kDay, kTicksPerDay + 786'520},
        {"thirty days on", 12 * kHour, 30 * kDay, 30 * kTicksPerDay + 786'520},
        {"a year on", 0, 365 * kDay + kTickOneStarts, 365 * kTicksPerDay + 1},
    };
    for (const Case& c : cases) EXPECT_EQ(TicksAt(c.startOfDay, c.elapsed), c.ticks) << c.what;
}

TEST(LinuxClockTicks, MillisecondsToNextTickNeverWakesEarly) {
    struct Case {
        const char* what;
        std::uint64_t startOfDay;
        std::uint64_t elapsed;
        int milliseconds;
    };
    // The wait is rounded up to whole milliseconds: 1,000,001 ns gives 2, while exactly 1,000,000
    // ns gives 1. Rounding down would wake the caller before the tick and make it wait again.
    const Case cases[] = {
        {"midnight", 0, 0, 55},  // 54.93 ms, rounded up
        {"tick 1 just begun", kTickOneStarts, 0, 55},
        {"a nanosecond before tick 2", kTickTwoStarts - 1, 0, 1},
        {"a millisecond and a bit before tick 2", kTickTwoStarts - 1'000'001, 0, 2},
        {"the last tick of the day", kDay - 1'000'000, 0, 1},
        {"the last tick of the day, a day on", 0, 2 * kDay - 1'000'000, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MillisecondsToNextTickAt(c.startOfDay, c.elapsed), c.milliseconds) << c.what;
        // Waiting that long always reaches the next tick.
        const std::uint64_t now = TicksAt(c.startOfDay, c.elapsed);
        const std::uint64_t wait = static_cast<std::uint64_t>(c.milliseconds) * 1'000'000;
        // The count must be exactly one higher. Rounding up adds less than a millisecond, far too
        // little to skip a tick of 54.9 ms.
        EXPECT_EQ(TicksAt(c.startOfDay, c.elapsed + wait), now + 1) << c.what;
    }
}

// Unlike the wait for the next tick, this one is given its target, which may already be reached,
// lie days ahead or not exist.
TEST(LinuxClockTicks, MillisecondsToATickReachItAndNoSooner) {
    struct Case {
        const char* what;
        std::uint64_t startOfDay;
        std::uint64_t elapsed;
        std::uint64_t tick;
        int milliseconds;
    };
    // A tick reached or passed gives 0, and kNothingDue gives -1, the value poll() takes as no
    // time limit. Longer waits stop at 86,400,000 ms, one day. Past midnight, 1 ms to the day's
    // end plus 54.93 ms for the first tick makes 55.93, rounded up to 56.
    const Case cases[] = {
        {"the next tick", 0, 0, 1, 55},
        {"two ticks on", 0, 0, 2, 110},  // 109.85 ms, rounded up
        {"reached", kTickTwoStarts, 0, 2, 0},
        {"passed", kTickTwoStarts, 0, 1, 0},
        {"a nanosecond short", kTickTwoStarts - 1, 0, 2, 1},
        {"four minutes on from minute 600", 35'987'184'051'264, 0, 604 * kTicksPerMinute, 239'915},
        {"past midnight", kDay - 1'000'000, 0, kTicksPerDay + 1, 56},
        {"nothing due", 0, 0, kNothingDue, -1},
        {"more than a day off", 0, 0, 3 * kTicksPerDay, 86'400'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MillisecondsToTickAt(c.startOfDay, c.elapsed, c.tick), c.milliseconds) << c.what;
        // With 0 or -1 there is no shorter wait to try, and a wait cut to one day ends before its
        // tick, so the checks below do not apply.
        if (c.milliseconds <= 0 || c.milliseconds == 86'400'000) continue;
        // Widened before multiplying: 239,915 ms is about 2.4e11 ns, more than a 32-bit int holds.
        const std::uint64_t wait = static_cast<std::uint64_t>(c.milliseconds) * 1'000'000;
        EXPECT_GE(TicksAt(c.startOfDay, c.elapsed + wait), c.tick) << c.what;
        // One millisecond less must fall short, which shows the wait is the smallest that works:
        // for tick 2 from midnight, 110 ms reaches it and 109 ms does not.
        EXPECT_LT(TicksAt(c.startOfDay, c.elapsed + wait - 1'000'000), c.tick) << c.what;
    }
}

TEST(LinuxClock, StartsWithinTheDayAndNeverGoesBack) {
    LinuxClock clock;
    const std::uint64_t first = clock.Ticks();
    // The count begins from the time of day, so a fresh clock reads less than one day's ticks.
    EXPECT_LT(first, kTicksPerDay);
    const int wait = clock.MillisecondsToNextTick();
    // The next tick is still ahead, so the wait is at least 1 ms; a full tick of 54.93 ms rounds
    // up to 55.
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 55);
    EXPECT_GE(clock.Ticks(), first);
}

}  // namespace
}  // namespace marchfield::test
