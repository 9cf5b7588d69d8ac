// The fourteen battles of the campaign, always the same and always in this order.
#pragma once

#include <array>

namespace marchfield {

struct BattleRecord {
    float ConfStrength = 0;
    float UnionStrength = 0;
    float ConfHistCasualties = 0;
    float UnionHistCasualties = 0;
    // 1: the Confederacy defends; 3: it attacks; anything else: both sides attack.
    float Posture = 0;
    float BattleNumber = 0;
};

inline constexpr int kBattleCount = 14;

extern const std::array<BattleRecord, kBattleCount> BattleTable;

}  // namespace marchfield
