// Whole games against the caller streams checked in under golden/. To write them anew after a
// deliberate change, run with MARCHFIELD_UPDATE_GOLDEN=1 and read the new streams through before
// checking them in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "game/GameScript.h"

namespace marchfield::testing {
namespace {

std::string GoldenPath(const std::string& name) {
    return std::string(MARCHFIELD_SOURCE_DIR) + "/tests/game/golden/" + name;
}

void ExpectGolden(const std::string& name, const std::string& stream) {
    const std::string path = GoldenPath(name);
    const char* update = std::getenv("MARCHFIELD_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << stream;
        ASSERT_TRUE(out.good()) << "cannot write " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden stream at " << path;
    const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(stream.size(), golden.size());
    // Report the first difference with its surroundings instead of two huge texts.
    const auto [ours, theirs] = std::mismatch(stream.begin(), stream.end(), golden.begin());
    if (ours != stream.end()) {
        const std::size_t at = static_cast<std::size_t>(ours - stream.begin());
        const std::size_t from = at < 80 ? 0 : at - 80;
        ADD_FAILURE() << "first difference at byte " << at
                      << "\nours:   " << ::testing::PrintToString(stream.substr(from, 160))
                      << "\ngolden: " << ::testing::PrintToString(golden.substr(from, 160));
    }
}

using GoldenGameTest = DoorTest;

// Colour, the instructions, a jail, a total over the money, a rejected strategy, a battle won, a
// battle lost and a surrender.
TEST_F(GoldenGameTest, InstructionsAndColour) {
    AsCaller(true);
    const std::string keys = OpeningKeys("Y", true) + "\r40000\r-5\r" + "\r40000\r40000\r1001\r" +
                             "32400\r0\r48600\r" + "7\r0.01\r\r\r" +
                             BattleKeys({"227640", "75879", "75880", "3"}) + kSurrenderKeys;
    fake.serial.Type(keys);
    EXPECT_EQ(Run(&Door::PlayGame), 0);
    ExpectGolden("instructions-colour.bin", fake.serial.sent);
}

// All fourteen battles, won and lost in turn, without colour and without the instructions.
TEST_F(GoldenGameTest, FourteenBattlesPlain) {
    AsCaller(false);
    fake.serial.Type(OpeningKeys("N", false) + CampaignKeys(kWonAndLostInTurn));
    EXPECT_EQ(Run(&Door::PlayGame), 0);
    ExpectGolden("fourteen-battles-plain.bin", fake.serial.sent);
}

}  // namespace
}  // namespace marchfield::testing
