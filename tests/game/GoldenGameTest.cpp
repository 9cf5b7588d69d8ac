// Whole games against the caller streams checked in under golden/. To write them anew after a
// deliberate change, run with MARCHFIELD_UPDATE_GOLDEN=1 and read the new streams through before
// checking them in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/GameScript.h"
#include "support/Golden.h"

namespace marchfield::test {
namespace {

// The report names the first differing byte whatever the two sizes are.
TEST(FirstDifferenceTest, NamesTheFirstDifferingByte) {
    struct Case {
        std::string ours, golden, report;
    };
    const std::vector<Case> cases = {
        {"abc", "abc", ""},
        {"", "", ""},
        {"abXd", "abcd", "first difference at byte 2 (ours 4 bytes, golden 4 bytes)"},
        {"ab", "abcd", "first difference at byte 2 (ours 2 bytes, golden 4 bytes)"},
        {"abcdef", "abcd", "first difference at byte 4 (ours 6 bytes, golden 4 bytes)"},
        {"Xbcdef", "abcd", "first difference at byte 0 (ours 6 bytes, golden 4 bytes)"},
        {"", "a", "first difference at byte 0 (ours 0 bytes, golden 1 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ours + " / " + c.golden);
        const std::string report = FirstDifference(c.ours, c.golden);
        EXPECT_EQ(report.substr(0, report.find('\n')), c.report);
    }
}

TEST(FirstDifferenceTest, ShowsTheBytesAroundTheDifferenceInEach) {
    const std::string golden = std::string(200, 'g') + "TAIL";
    const std::string ours = std::string(200, 'g') + "tail!";
    const std::string report = FirstDifference(ours, golden);
    EXPECT_EQ(report,
              "first difference at byte 200 (ours 205 bytes, golden 204 bytes)\nours:   \"" +
                  std::string(80, 'g') + "tail!\"\ngolden: \"" + std::string(80, 'g') + "TAIL\"");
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
}  // namespace marchfield::test
