#include "records/Ranking.h"

namespace marchfield {

// A quick surrender must never rank above a war fought out: only once the battles won are equal
// does fighting on count, and only then do the battles lost.
bool RanksAbove(const RankedCampaign& a, const RankedCampaign& b) {
    const bool aWon = a.ending == RunEnding::kWarWon;
    const bool bWon = b.ending == RunEnding::kWarWon;
    if (aWon != bWon) return aWon;
    if (a.battlesWon != b.battlesWon) return a.battlesWon > b.battlesWon;
    const bool aFought = a.ending != RunEnding::kSurrendered;
    const bool bFought = b.ending != RunEnding::kSurrendered;
    if (aFought != bFought) return aFought;
    if (a.battlesLost != b.battlesLost) return a.battlesLost < b.battlesLost;
    if (a.startedAt != b.startedAt) return a.startedAt < b.startedAt;
    return a.id < b.id;
}

}  // namespace marchfield
