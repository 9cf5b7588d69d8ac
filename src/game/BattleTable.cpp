#include "game/BattleTable.h"

namespace marchfield {

// Strengths and historical casualties of both armies, the posture and the battle's number.
const std::array<BattleRecord, kBattleCount> BattleTable = {{
    {18000, 18500, 1967, 2708, 1, 1},      // Bull Run
    {40000, 44894, 10699, 13047, 3, 2},    // Shiloh
    {95000, 115000, 20614, 15849, 3, 3},   // Seven Days
    {54000, 63000, 10000, 14000, 2, 4},    // Second Bull Run
    {40000, 50000, 10000, 12000, 3, 5},    // Antietam
    {75000, 120000, 5377, 12653, 1, 6},    // Fredericksburg
    {38000, 45000, 11000, 12000, 1, 7},    // Murfreesboro
    {32000, 90000, 13000, 17197, 2, 8},    // Chancellorsville
    {50000, 70000, 12000, 19000, 1, 9},    // Vicksburg
    {72500, 85000, 20000, 23000, 3, 10},   // Gettysburg
    {66000, 60000, 18000, 16000, 2, 11},   // Chickamauga
    {37000, 60000, 6700, 5800, 2, 12},     // Chattanooga
    {62000, 110000, 17723, 18000, 2, 13},  // Spotsylvania
    {65000, 100000, 8500, 3700, 1, 14},    // Atlanta
}};

}  // namespace marchfield
