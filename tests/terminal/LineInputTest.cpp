#include <gtest/gtest.h>

#include <set>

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

TEST_F(LineInputTest, CodesAbove127AreOrdinaryCharacters) {
    AsCaller();
    std::string typed;
    for (int code = 128; code <= 255; ++code) typed.push_back(static_cast<char>(code));
    fake.serial.Type(typed + "\r");
    door.ReadReply();
    EXPECT_EQ(door.Reply, typed);
    EXPECT_EQ(fake.serial.sent, typed + "\r\n\r");
}

// Backspace as the caller's terminal sends it (DEL from the Linux clients, code 8 from older
// ones) and as the sysop's keyboard gives it: on an empty reply nothing, in a reply the same
// erase of the last character on both screens.
struct EraseCase {
    const char* name;
    bool bySysop;
    std::string erase;
    friend void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }
};

class EraseTest : public LineInputTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(EraseTest, BackspaceErasesTheLastCharacterOnBothScreens) {
    const EraseCase& c = GetParam();
    AsCaller();
    fake.screen.Locate(5, 1, true);
    door.OutputLine = "Food? ";
    const std::string typed = c.erase + "12" + c.erase + "3";
    if (c.bySysop) {
        fake.keys.Type(typed + "\r");
    } else {
        fake.serial.Type(typed + "\r");
    }
    door.ReadReply();
    EXPECT_EQ(door.Reply, "13");
    EXPECT_EQ(fake.serial.sent, "Food? 12\b \b3\r\n\r");
    EXPECT_EQ(fake.screen.RowText(5).substr(0, 10), "Food? 13  ");
    EXPECT_EQ(fake.screen.CursorRow(), 6);
}

INSTANTIATE_TEST_SUITE_P(Keys, EraseTest,
                         ::testing::Values(EraseCase{"CallersDelete", false, "\x7f"},
                                           EraseCase{"CallersBackspace", false, "\b"},
                                           EraseCase{"SysopsBackspace", true, "\b"}),
                         [](const ::testing::TestParamInfo<EraseCase>& info) {
                             return std::string(info.param.name);
                         });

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

// A caller's typed-ahead bytes never let the door wait, and the door's work on them takes time:
// the sysop's screen is still drawn in every tick the flood lasts.
TEST_F(LineInputTest, AFloodOfKeysDrawsTheConsoleEveryTick) {
    AsCaller();
    const std::string typed(200, 'k');
    fake.serial.Type(typed + "\r");
    int read = 0;
    fake.serial.afterRead = [&] {
        if (++read % 7 == 0) ++fake.ticks.now;  // seven bytes a tick
    };
    const std::uint64_t from = fake.ticks.now;
    door.ReadReply();
    const std::uint64_t to = fake.ticks.now;
    EXPECT_EQ(door.Reply, typed);
    EXPECT_EQ(fake.waits, 0);
    ASSERT_GE(to - from, 28u);
    const std::set<std::uint64_t> drawn(fake.screen.drawnAt.begin(), fake.screen.drawnAt.end());
    for (std::uint64_t tick = from + 1; tick <= to; ++tick) {
        EXPECT_EQ(drawn.count(tick), 1u) << "no draw in tick " << tick - from << " of the flood";
    }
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

// Runs ReadReply to its end; the tick at which the door ended.
std::uint64_t EndOfReply(Door& door, FakePlatform& fake) {
    std::uint64_t endedAt = 0;
    RunToEnd([&] {
        try {
            door.ReadReply();
        } catch (const DoorEnd&) {
            endedAt = fake.ticks.now;
            throw;
        }
    });
    return endedAt;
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
    const std::uint64_t endedAt = EndOfReply(door, fake);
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

TEST_F(InactivityTest, LocalModeLeavesTheLineUnreadAndWaitsForTheKeyboardOnly) {
    AsLocal();
    fake.serial.open = true;
    fake.serial.Type("ignored");
    fake.keys.Type("ok\r", 600 * kTicksPerMinute + 50);
    door.ReadReply();
    EXPECT_EQ(door.Reply, "ok");
    ASSERT_EQ(fake.waitLog.size(), 1u);
    EXPECT_EQ(fake.waitLog[0].sources, WaitSources::kKeyboardOnly);
    EXPECT_EQ(fake.waitLog[0].woke, 600 * kTicksPerMinute + 50);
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

TEST_F(InactivityTest, AWaitAtAPromptSleepsUntilTheWarningsTick) {
    fake.serial.Type("x\r", 600 * kTicksPerMinute + 100);
    door.ReadReply();
    // One wait, due at the warning's tick and ended by the key: no wake at every tick.
    ASSERT_EQ(fake.waitLog.size(), 1u);
    EXPECT_EQ(fake.waitLog[0].due, 604 * kTicksPerMinute);
    EXPECT_EQ(fake.waitLog[0].woke, 600 * kTicksPerMinute + 100);
}

const std::string kWarning =
    " \r\n\r\x1b[1;31;40m   *** WARNING ***\r\n\rYOU WILL BE LOGGED OFF\r\n\r"
    "IN 1 MINUTE UNLESS YOU\r\n\r       CONTINUE\r\n\r";
const std::string kTimeOut = " \r\n\r\x1b[1;34;40mNo input in 5 minutes, Bye\r\n\r";

// The warning is given when the wait wakes at its tick and when the wake comes late: what counts
// is that some tick of the wait met the exact test.
TEST_F(InactivityTest, TheWarningComesWhenTheWakeIsOnTimeOrLate) {
    for (const std::uint64_t late : {0u, 1u, 2u, 500u}) {
        SCOPED_TRACE(late);
        fake.ticks.now = 600 * kTicksPerMinute;
        fake.serial.sent.clear();
        fake.waitLog.clear();
        AsCaller(true);
        fake.lateBy = late;
        const std::uint64_t endedAt = EndOfReply(door, fake);
        ASSERT_GE(fake.waitLog.size(), 2u);
        EXPECT_EQ(fake.waitLog[0].due, 604 * kTicksPerMinute);
        EXPECT_EQ(fake.waitLog[0].woke, 604 * kTicksPerMinute + late);
        EXPECT_EQ(fake.waitLog[1].due, 605 * kTicksPerMinute);
        EXPECT_EQ(fake.serial.sent.substr(0, kWarning.size() + kTimeOut.size()),
                  kWarning + kTimeOut);
        EXPECT_EQ(endedAt, 605 * kTicksPerMinute + late);
        EXPECT_EQ(fake.waitLog.size(), 2u);
    }
}

// A start tick whose warning minute no tick meets exactly in single precision.
std::uint64_t StartWithoutAWarningTick() {
    for (std::uint64_t start = 600 * kTicksPerMinute;; ++start) {
        const float deadline = static_cast<float>(start) / kTicksPerMinute + 5.0f;
        bool met = false;
        for (std::uint64_t tick = start; tick < start + 6 * kTicksPerMinute && !met; ++tick) {
            met = static_cast<float>(tick) / kTicksPerMinute == deadline - 1.0f;
        }
        if (!met) return start;
    }
}

TEST_F(InactivityTest, NoWarningWhenNoTickMeetsTheExactTest) {
    const std::uint64_t start = StartWithoutAWarningTick();
    fake.ticks.now = start;
    AsCaller(true);
    fake.lateBy = 3;
    const std::uint64_t endedAt = EndOfReply(door, fake);
    EXPECT_EQ(fake.serial.sent.substr(0, kTimeOut.size()), kTimeOut);
    EXPECT_EQ(fake.serial.sent.find("WARNING"), std::string::npos);
    // The one wait is due at the first tick whose minute reaches the deadline.
    ASSERT_EQ(fake.waitLog.size(), 1u);
    const float deadline = static_cast<float>(start) / kTicksPerMinute + 5.0f;
    const std::uint64_t due = fake.waitLog[0].due;
    EXPECT_GE(static_cast<float>(due) / kTicksPerMinute, deadline);
    EXPECT_LT(static_cast<float>(due - 1) / kTicksPerMinute, deadline);
    EXPECT_EQ(endedAt, due + 3);
}

// Time in a hot-key handler counts toward the five minutes, but the reply's loop does not see
// the ticks that pass inside it: a handler that returns after the deadline is followed by the
// time-out alone.
TEST_F(InactivityTest, AHandlerThatRunsPastTheDeadlineIsFollowedByTheTimeOut) {
    door.ArmHotKeys();
    fake.keys.Press(key::kF2, 601 * kTicksPerMinute);
    fake.keys.Type(" ", 606 * kTicksPerMinute);
    const std::uint64_t endedAt = EndOfReply(door, fake);
    EXPECT_EQ(endedAt, 606 * kTicksPerMinute);
    EXPECT_EQ(fake.serial.sent.find("WARNING"), std::string::npos);
    EXPECT_NE(fake.serial.sent.find("You may now continue\r\n\r" + kTimeOut), std::string::npos);
}

// The tick count goes on past midnight, so a prompt two minutes before it still warns at four
// minutes and ends at five.
TEST_F(InactivityTest, AWaitThatCrossesMidnight) {
    const std::uint64_t start = kTicksPerDay - 2 * kTicksPerMinute;
    fake.ticks.now = start;
    AsCaller(true);
    std::string atWarning;
    fake.At(start + 4 * kTicksPerMinute, [&] { atWarning = fake.serial.sent; });
    const std::uint64_t endedAt = EndOfReply(door, fake);
    EXPECT_EQ(fake.waitLog[0].due, start + 4 * kTicksPerMinute);
    EXPECT_EQ(atWarning, "");
    EXPECT_EQ(fake.serial.sent.substr(0, kWarning.size() + kTimeOut.size()), kWarning + kTimeOut);
    EXPECT_EQ(endedAt, start + 5 * kTicksPerMinute);
}

// On a line whose carrier only the modem lines show, the platform looks once a tick; the door
// still asks for the warning's tick.
TEST_F(InactivityTest, ALostCarrierOnAUartIsSeenWithinATick) {
    fake.serial.modemLines = true;
    fake.serial.carrierLostAt = 600 * kTicksPerMinute + 30;
    EXPECT_EQ(EndOfReply(door, fake), 600 * kTicksPerMinute + 30);
    EXPECT_EQ(fake.serial.sent, "");
    ASSERT_EQ(fake.waitLog.size(), 30u);
    EXPECT_EQ(fake.waitLog[0].due, 604 * kTicksPerMinute);
    EXPECT_EQ(fake.waitLog[29].woke, 600 * kTicksPerMinute + 30);
}

TEST_F(InactivityTest, ASignalEndsTheSysopsLocalWaitAsALostCaller) {
    AsLocal();
    fake.screen.Locate(8, 1, true);
    fake.At(601 * kTicksPerMinute, [&] { fake.endRequested = true; });
    EXPECT_EQ(EndOfReply(door, fake), 601 * kTicksPerMinute);
    EXPECT_EQ(fake.screen.RowText(8).substr(0, 36), "Carrier Dropped.  Reloading WILDCAT!");
}

}  // namespace
}  // namespace marchfield::test
