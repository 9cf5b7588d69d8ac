#include <gtest/gtest.h>

#include "support/DoorTest.h"

namespace marchfield::test {
namespace {

class LineInputTest : public DoorTest {};

TEST_F(LineInputTest, EnterOnAnEmptyReplyGivesTheEmptyText) {
    AsCaller();
    fake.serial.Type("\r");
    door.ReadReply();
    EXPECT_EQ(door.Reply, "");
    EXPECT_EQ(fake.serial.sent, "\r\n\r");
}

TEST_F(LineInputTest, PromptIsWrittenWithoutALineEndAndKeysAreEchoed) {
    AsCaller();
    fake.screen.Locate(5, 1, true);
    door.OutputLine = "Orders? ";
    fake.serial.Type("ab\r");
    door.ReadReply();
    EXPECT_EQ(door.Reply, "ab");
    EXPECT_EQ(fake.serial.sent, "Orders? ab\r\n\r");
    EXPECT_EQ(fake.screen.RowText(5).substr(0, 11), "Orders? ab ");
    EXPECT_EQ(fake.screen.CursorRow(), 6);
}

TEST_F(LineInputTest, BackspaceAndBellOnAnEmptyReplyWriteNothing) {
    AsCaller();
    fake.serial.Type(std::string("\b\a") + "x\a\by\r");
    door.ReadReply();
    EXPECT_EQ(door.Reply, "y");
    // "x" echoed, the bell erases it, the backspace finds the reply empty again and does nothing.
    EXPECT_EQ(fake.serial.sent, "x\b \by\r\n\r");
}

TEST_F(LineInputTest, HighAndDeleteCodesAreOrdinaryCharacters) {
    AsCaller();
    std::string typed;
    typed.push_back(static_cast<char>(127));
    for (int code = 128; code <= 255; ++code) typed.push_back(static_cast<char>(code));
    fake.serial.Type(typed + "\r");
    door.ReadReply();
    EXPECT_EQ(door.Reply, typed);
    EXPECT_EQ(fake.serial.sent, typed + "\r\n\r");
}

TEST_F(LineInputTest, OtherControlCodesAndExtendedKeysAreIgnored) {
    AsCaller();
    fake.serial.Type("\x1b\x01q\r");
    fake.keys.Press(key::kLeft);
    door.ReadReply();
    EXPECT_EQ(door.Reply, "q");
    EXPECT_EQ(fake.serial.sent, "q\r\n\r");
}

TEST_F(LineInputTest, The255thKeyEndsTheReplyUnechoedAndWithoutALineEnd) {
    AsCaller();
    fake.serial.Type(std::string(254, 'z') + "!" + "after");
    door.ReadReply();
    EXPECT_EQ(door.Reply, std::string(254, 'z'));
    EXPECT_EQ(fake.serial.sent, std::string(254, 'z'));
    EXPECT_EQ(fake.serial.incoming.size(), 5u);  // "after" is still waiting
}

TEST_F(LineInputTest, CallersByteWinsAPollSharedWithALocalKey) {
    AsCaller();
    fake.keys.Type("L");
    fake.serial.Type("C\r");
    door.ReadReply();
    EXPECT_EQ(door.Reply, "C");
    EXPECT_TRUE(fake.keys.keys.empty());  // the local key was taken and lost
}

TEST_F(LineInputTest, TheSysopMayTypeForTheCaller) {
    AsCaller();
    fake.keys.Type("12\r");
    door.ReadReply();
    EXPECT_EQ(door.Reply, "12");
    EXPECT_EQ(fake.serial.sent, "12\r\n\r");
}

// Prompt at the start of minute 600: the deadline is 605 and the warning comes at exactly 604.
class InactivityTest : public DoorTest {
  protected:
    void SetUp() override {
        fake.ticks.now = 600 * kTicksPerMinute;
        AsCaller(true);
    }
};

TEST_F(InactivityTest, WarningAtTheDeadlineLessOneMinuteAndTheEndAtTheDeadline) {
    std::string beforeWarning, afterWarning;
    fake.At(604 * kTicksPerMinute - 1, [&] { beforeWarning = fake.serial.sent; });
    fake.At(604 * kTicksPerMinute + 1, [&] { afterWarning = fake.serial.sent; });
    std::uint64_t endedAt = 0;
    EXPECT_EQ(RunToEnd([&] {
                  try {
                      door.ReadReply();
                  } catch (const DoorEnd&) {
                      endedAt = fake.ticks.now;
                      throw;
                  }
              }),
              0);
    const std::string warning =
        " \r\n\r\x1b[1;31;40m   *** WARNING ***\r\n\rYOU WILL BE LOGGED OFF\r\n\r"
        "IN 1 MINUTE UNLESS YOU\r\n\r       CONTINUE\r\n\r";
    EXPECT_EQ(beforeWarning, "");
    EXPECT_EQ(afterWarning, warning);
    EXPECT_EQ(endedAt, 605 * kTicksPerMinute);
    const std::string timeOut = " \r\n\r\x1b[1;34;40mNo input in 5 minutes, Bye\r\n\r";
    ASSERT_GE(fake.serial.sent.size(), warning.size() + timeOut.size());
    EXPECT_EQ(fake.serial.sent.substr(warning.size(), timeOut.size()), timeOut);
    // Then the polite closing lines.
    EXPECT_NE(fake.serial.sent.find("Closing The "), std::string::npos);
    EXPECT_EQ(fake.serial.modemControl & SerialLine::kDataTerminalReady, 1);
}

TEST_F(InactivityTest, KeysAfterTheWarningDoNotPutOffTheTimeOut) {
    fake.serial.Type("a", 604 * kTicksPerMinute + 10);
    fake.serial.Type("b", 604 * kTicksPerMinute + 500);
    std::uint64_t endedAt = 0;
    RunToEnd([&] {
        try {
            door.ReadReply();
        } catch (const DoorEnd&) {
            endedAt = fake.ticks.now;
            throw;
        }
    });
    EXPECT_EQ(endedAt, 605 * kTicksPerMinute);
    EXPECT_EQ(door.Reply, "ab");
    // The warning came once.
    const std::string& sent = fake.serial.sent;
    EXPECT_EQ(sent.find("*** WARNING ***"), sent.rfind("*** WARNING ***"));
}

TEST_F(InactivityTest, LocalModeTimesOutAllTheSame) {
    AsLocal();
    EXPECT_EQ(Run(&Door::ReadReply), 0);
    EXPECT_EQ(fake.ticks.now, 605 * kTicksPerMinute);
    EXPECT_EQ(fake.serial.sent, "");
}

TEST_F(InactivityTest, LocalModeLeavesTheLineUnreadAndStillWaitsTickByTick) {
    AsLocal();
    fake.serial.open = true;
    fake.serial.Type("ignored");
    fake.keys.Type("ok\r", 600 * kTicksPerMinute + 50);
    door.ReadReply();
    EXPECT_EQ(door.Reply, "ok");
    EXPECT_EQ(fake.waits, 50);
    EXPECT_EQ(fake.serial.incoming.size(), 7u);
}

TEST_F(InactivityTest, LostCarrierDuringTheWaitEndsTheDoorWithoutANoticeToTheCaller) {
    fake.At(601 * kTicksPerMinute, [&] { fake.serial.carrier = false; });
    fake.screen.Locate(8, 1, true);
    EXPECT_EQ(Run(&Door::ReadReply), 0);
    EXPECT_EQ(fake.ticks.now, 601 * kTicksPerMinute);
    EXPECT_EQ(fake.serial.sent, "");
    EXPECT_EQ(fake.screen.RowText(8).substr(0, 36), "Carrier Dropped.  Reloading WILDCAT!");
    EXPECT_EQ(fake.screen.At(8, 1).foreground, 28);
}

TEST_F(InactivityTest, TheWaitBlocksInsteadOfSpinning) {
    fake.serial.Type("x\r", 600 * kTicksPerMinute + 100);
    door.ReadReply();
    // One wait per tick with nothing to read, none spent spinning.
    EXPECT_EQ(fake.waits, 100);
}

}  // namespace
}  // namespace marchfield::test
