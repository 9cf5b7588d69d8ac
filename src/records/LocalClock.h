// The sysop's clock: every time a printout of the records shows (--log, --scores, the bulletins)
// is the local time of the machine (TZ, else /etc/localtime), with its zone wherever a time of day
// is shown, so that no two of them can disagree.
#pragma once

#include <cstdint>
#include <string>

namespace marchfield {

// "YYYY-MM-DD HH:MM ZONE", ZONE as the zone names itself ("CST", "UTC", "+0530").
std::string LocalMinute(std::int64_t secondsSinceEpoch);

// "YYYY-MM-DD HH:MM:SS ZONE".
std::string LocalSecond(std::int64_t secondsSinceEpoch);

// "YYYY-MM-DD".
std::string LocalDate(std::int64_t secondsSinceEpoch);

// "YYYY-MM-DDTHH:MM:SS+HH:MM": ISO 8601 with the offset, for scripts.
std::string LocalIsoTime(std::int64_t secondsSinceEpoch);

}  // namespace marchfield
