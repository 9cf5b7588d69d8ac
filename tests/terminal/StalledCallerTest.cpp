// A caller who stops reading with a whole game typed ahead: the door keeps what the caller has not
// taken, waits for room without spinning while the sysop's keys and the carrier stay live, and
// once the caller reads again the stream is the one a fast reader gets, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/GameScript.h"
#include "support/Golden.h"

namespace marchfield::test {
namespace {

constexpr std::uint64_t kStart = 600 * kTicksPerMinute;
constexpr std::size_t kQueuedLimit = 16 * 1024;

class StalledCallerTest : public DoorTest {
  protected:
    StalledCallerTest() {
        fake.ticks.now = kStart;
        AsCaller(false);
        door.ArmHotKeys();
        fake.serial.stalled = true;
        fake.serial.Type(OpeningKeys("N", false) + CampaignKeys(kWonAndLostInTurn));
    }

    // The door's end, and the tick it came at.
    int RunGame(std::uint64_t& endedAt) {
        return RunToEnd([&] {
            try {
                door.PlayGame();
            } catch (const DoorEnd&) {
                endedAt = fake.ticks.now;
                throw;
            }
        });
    }
};

TEST_F(StalledCallerTest, EveryByteArrivesInOrderOnceTheCallerReadsAgain) {
    std::size_t heldBack = 0;
    std::size_t keysLeft = 0;
    std::size_t waitsWhileStalled = 0;
    fake.At(kStart + kTicksPerMinute, [&] {
        heldBack = fake.serial.unsent.size();
        keysLeft = fake.serial.incoming.size();
        waitsWhileStalled = fake.waitLog.size();
        fake.serial.stalled = false;
    });
    std::uint64_t endedAt = 0;
    EXPECT_EQ(RunGame(endedAt), 0);
    // The door was held once the queue was full, with most of the game still to play, and it
    // waited for the caller in one wait instead of spinning.
    EXPECT_GT(heldBack, kQueuedLimit);
    EXPECT_LT(heldBack, kQueuedLimit + 4096);
    EXPECT_GT(keysLeft, 100u);
    EXPECT_EQ(waitsWhileStalled, 1u);
    EXPECT_EQ(fake.waitLog[0].sources, WaitSources::kKeyboardOnly);
    EXPECT_EQ(fake.waitLog[0].due, kStart + 5 * kTicksPerMinute);
    EXPECT_EQ(fake.serial.unsent, "");
    ExpectGolden("fourteen-battles-plain.bin", fake.serial.sent);
}

TEST_F(StalledCallerTest, F10IsServedWhileTheDoorWaitsForRoom) {
    fake.keys.Press(key::kF10, kStart + 100);
    std::uint64_t endedAt = 0;
    EXPECT_EQ(RunGame(endedAt), 0);
    // The dump took the caller's next typed-ahead line as its reply and ended the door at once.
    EXPECT_EQ(endedAt, kStart + 100);
    EXPECT_NE(fake.serial.unsent.find("We're sorry, but an unexpected system event has"),
              std::string::npos);
    EXPECT_NE(fake.serial.dtrRaisedAt, std::string::npos);
}

TEST_F(StalledCallerTest, AHangUpIsSeenWhileTheDoorWaitsForRoom) {
    fake.At(kStart + 100, [&] { fake.serial.carrier = false; });
    std::uint64_t endedAt = 0;
    EXPECT_EQ(RunGame(endedAt), 0);
    EXPECT_EQ(endedAt, kStart + 100);
    bool noticeShown = false;
    for (int row = 1; row <= 23; ++row) {
        noticeShown =
            noticeShown || fake.screen.RowText(row).find("Carrier Dropped.  Reloading WILDCAT!") !=
                               std::string::npos;
    }
    EXPECT_TRUE(noticeShown);
}

// Keys the sysop types while the door waits are kept for the next prompt, the first 256 of them
// in order; the rest are taken from the keyboard and dropped.
TEST_F(StalledCallerTest, KeysTypedWhileTheDoorWaitsAreKeptUpTo256) {
    std::string typed;
    for (int i = 0; i < 300; ++i) typed += static_cast<char>('!' + i % 90);
    fake.keys.Type(typed, kStart + 100);
    fake.At(kStart + 200, [&] { fake.serial.stalled = false; });
    door.SendToCaller(std::string(kQueuedLimit + 1, 'x'));
    EXPECT_EQ(fake.ticks.now, kStart + 200);
    EXPECT_EQ(fake.serial.unsent, "");
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < 256; ++i) kept.push_back(typed.substr(i, 1));
    EXPECT_EQ(door.HeldKeys, kept);
    EXPECT_TRUE(fake.keys.keys.empty());
}

// Five minutes without the caller taking a byte end the visit as five minutes without a key do.
TEST_F(StalledCallerTest, ACallerWhoTakesNothingForFiveMinutesIsEndedForInactivity) {
    std::uint64_t endedAt = 0;
    EXPECT_EQ(RunGame(endedAt), 0);
    EXPECT_EQ(endedAt, kStart + 5 * kTicksPerMinute);
    const std::string& unsent = fake.serial.unsent;
    const std::size_t notice = unsent.find(" \r\n\rNo input in 5 minutes, Bye\r\n\r");
    ASSERT_NE(notice, std::string::npos);
    EXPECT_NE(unsent.find("Closing The ", notice), std::string::npos);
    EXPECT_EQ(fake.waitLog.size(), 1u);
}

}  // namespace
}  // namespace marchfield::test
