#include "linux/LinuxRandom.h"

#include <sys/random.h>
#include <time.h>

#include <cstdint>

namespace marchfield {

namespace {

// 24 random bits: a float holds every multiple of 2^-24 below 1 exactly, so the value can never
// round up to 1.
constexpr std::uint32_t kValueBits = 24;

std::uint32_t RandomBits() {
    std::uint32_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) {
        return bits;
    }
    // No entropy yet (very early boot): the door still needs a value, and a game needs no more
    // than the clock's low digits.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto mixed =
        static_cast<std::uint32_t>(now.tv_nsec) ^ static_cast<std::uint32_t>(now.tv_sec);
    return mixed * 2654435761u;  // spreads the changing low digits over the high bits
}

}  // namespace

LinuxRandom::LinuxRandom() {
    const std::uint32_t bits = RandomBits() >> (32 - kValueBits);
    value_ = static_cast<float>(bits) / static_cast<float>(1u << kValueBits);
}

}  // namespace marchfield
