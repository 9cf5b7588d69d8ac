// Caller streams checked in under tests/game/golden/: a test's stream against the checked-in one,
// the first differing byte reported with its surroundings instead of two huge texts.
#pragma once

#include <string>
#include <string_view>

namespace marchfield::test {

// Empty when the two are the same; else where they first differ (a stream that ends early
// differs at its end) and the bytes around that place in each.
std::string FirstDifference(std::string_view ours, std::string_view golden);

// Compares `stream` with golden/<name>. With MARCHFIELD_UPDATE_GOLDEN=1 in the environment it
// writes the stream there first (read the new streams through before checking them in).
void ExpectGolden(const std::string& name, const std::string& stream);

}  // namespace marchfield::test
