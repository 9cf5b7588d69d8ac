/*
 * Turns seconds since the epoch into local time text. Each public function passes its own pattern
 * to Formatted, so they share one conversion and one sign of failure, an empty string.
 */
#include "records/LocalClock.h"

#include <ctime>

namespace marchfield {

namespace {

std::string Formatted(std::int64_t secondsSinceEpoch, const char* format) {
    const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    // Fails when the year does not fit a tm.
    if (localtime_r(&seconds, &local) == nullptr) return "";
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

}  // namespace

std::string LocalMinute(std::int64_t secondsSinceEpoch) {
    return Formatted(secondsSinceEpoch, "%Y-%m-%d %H:%M %Z");
}

std::string LocalSecond(std::int64_t secondsSinceEpoch) {
    return Formatted(secondsSinceEpoch, "%Y-%m-%d %H:%M:%S %Z");
}

std::string LocalDate(std::int64_t secondsSinceEpoch) {
    return Formatted(secondsSinceEpoch, "%Y-%m-%d");
}

std::string LocalIsoTime(std::int64_t secondsSinceEpoch) {
    // %z gives +HHMM; ISO 8601's extended form writes +HH:MM.
    std::string stamp = Formatted(secondsSinceEpoch, "%Y-%m-%dT%H:%M:%S%z");
    // +0530 becomes +05:30. The size check leaves an empty stamp alone.
    if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
    return stamp;
}

}  // namespace marchfield
