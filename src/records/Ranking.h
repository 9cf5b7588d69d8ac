// How finished campaigns are ranked: in the hall of fame, in every bulletin, and when a caller's
// best campaign is chosen from their others. One rule, said in one line where it is shown.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Records.h"

namespace marchfield {

// What a finished campaign is ranked by.
struct RankedCampaign {
    RunEnding ending = RunEnding::kNotEnded;
    std::int64_t battlesWon = 0;
    std::int64_t battlesLost = 0;
    std::int64_t startedAt = 0;  // seconds since the epoch
    std::int64_t id = 0;         // the run's row, so that no two campaigns ever rank equal
};

// A war won first; then more battles won; then a war fought to its end before a surrender; then
// fewer battles lost; then the earlier start (and the earlier row).
bool RanksAbove(const RankedCampaign& a, const RankedCampaign& b);

// The rule as every printout of the hall of fame states it: one line of at most 79 columns.
inline constexpr std::string_view kRankingRule =
    "Ranked: war won, more battles won, fought to the end, fewer lost, earlier date";

}  // namespace marchfield
