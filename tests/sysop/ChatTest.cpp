/*
 * Plays out the sysop's chat with the caller, which F7 opens from a keyboard poll or in the middle
 * of a reply and F8 ends. The tests queue sysop keys and caller bytes at ticks of a fake clock,
 * run one door call, then check the bytes sent, the sysop's screen and the door's state. After F8
 * the chat takes one more key, echoes it to both sides and keeps it out of the reply, so a script
 * that is to get past the chat has to supply that key. Running out of time, losing carrier and F10
 * leave by other paths, without the resume notice.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sysop/SysopTest.h"

namespace marchfield::test {
namespace {

// The caller's side of the opening. The line about F8 is absent because only the sysop sees it.
const std::string kChatOpening =
    kLineEnd + kLineEnd + "This is Sysop Sam, and we are now in CHAT mode" + kLineEnd + kLineEnd;
const std::string kChatClosing = " " + kLineEnd + "You may now resume" + kLineEnd + " " + kLineEnd;

class ChatTest : public SysopTest {};

// One chat with its first and last tick and the minutes it should give back. GoogleTest finds
// PrintTo by argument-dependent lookup and prints the case's name instead of the struct's raw
// bytes.
struct CreditCase {
    const char* name;
    std::uint64_t begin;  // ticks
    std::uint64_t end;
    float credit;
    friend void PrintTo(const CreditCase& c, std::ostream* os) { *os << c.name; }
};

class ChatCreditTest : public ChatTest, public ::testing::WithParamInterface<CreditCase> {};

TEST_P(ChatCreditTest, TheChatsWholeMinutesAreGivenBack) {
    const CreditCase& c = GetParam();
    CallerWithKeys();
    fake.ticks.now = c.begin;
    // Far enough past minute 612, the latest end among the cases, that the time cannot run out and
    // hide the credit.
    door.TimeLimit = 700;
    fake.keys.Press(key::kF7, c.begin);
    fake.keys.Press(key::kF8, c.end);
    // The extra key the chat takes after F8. It is echoed after the closing text, and the poll
    // then returns with the clock still on this tick.
    fake.serial.Type("z", c.end + 1);

    // F7 found by a poll of the keyboard between two steps of the door.
    EXPECT_EQ(door.PollKeyboard(), "");

    EXPECT_EQ(door.TimeLimit, 700 + c.credit);
    EXPECT_FALSE(door.ChatActive);
    EXPECT_EQ(fake.serial.sent, kChatOpening + kChatClosing + "z");
    EXPECT_EQ(fake.ticks.now, c.end + 1);
}

// The credit is the difference between two whole-minute numbers, not the elapsed time rounded.
// Ticks 600 min + 1 and 601 min - 1 both fall in minute 600 and give 0, though almost a minute has
// passed, while the single tick from 601 min - 1 to 601 min goes from minute 600 to 601 and gives
// 1.
INSTANTIATE_TEST_SUITE_P(
    Minutes, ChatCreditTest,
    ::testing::Values(
        CreditCase{"TwelveMinutes", 600 * kTicksPerMinute, 612 * kTicksPerMinute, 12},
        CreditCase{"WithinOneMinute", 600 * kTicksPerMinute + 1, 601 * kTicksPerMinute - 1, 0},
        CreditCase{"OneTickAcrossAMinute", 601 * kTicksPerMinute - 1, 601 * kTicksPerMinute, 1}),
    [](const ::testing::TestParamInfo<CreditCase>& info) { return std::string(info.param.name); });

// The limit of 605 passes while the chat lasts until minute 612. The expiry has to be checked
// before any credit is given: 12 minutes added first would move the limit to 617 and the door
// would go on. The polite closing takes the place of the chat's own closing text.
TEST_F(ChatTest, TimeRunOutDuringTheChatEndsTheDoorAtF8Uncredited) {
    CallerWithKeys();
    door.TimeLimit = 605;
    fake.keys.Press(key::kF7, start);
    fake.keys.Press(key::kF8, 612 * kTicksPerMinute);

    EXPECT_EQ(Run(&Door::ReadReply), 0);

    EXPECT_EQ(door.TimeLimit, 605);
    EXPECT_TRUE(door.TimeExpired);
    EXPECT_EQ(fake.serial.sent, kChatOpening + kPoliteClosing);
}

TEST_F(ChatTest, F8WithoutAChatDoesNothing) {
    CallerWithKeys();
    const float limit = door.TimeLimit;
    fake.keys.Press(key::kF8, start);
    fake.serial.Type("ok\r", start + 2);

    door.ReadReply();

    EXPECT_EQ(door.Reply, "ok");
    EXPECT_EQ(door.TimeLimit, limit);
    EXPECT_FALSE(door.ChatActive);
    EXPECT_EQ(fake.serial.sent, "ok" + kLineEnd);
}

TEST_F(ChatTest, TheSysopSeesTheHintOnlyAndF7InsideTheChatIsIgnored) {
    CallerWithKeys();
    fake.screen.Locate(5, 1, true);
    fake.keys.Press(key::kF7, start);
    fake.keys.Press(key::kF7, start + 2);
    fake.keys.Press(key::kF8, start + 4);
    fake.keys.Type("y", start + 6);
    fake.serial.Type("\r", start + 8);

    door.ReadReply();

    EXPECT_EQ(fake.serial.sent, kChatOpening + kChatClosing + "y" + kLineEnd);
    // Opening the chat moves the sysop's cursor down five rows, from 5 to 10, but the caller gets
    // only four line ends, since the hint takes a row of its own. The closing text then fills rows
    // 10 to 12 and the extra key lands on row 13. Rows are padded to 80 columns before comparing,
    // so "" and " " expect the same blank row.
    const std::vector<std::string> rows{"",
                                        "",
                                        "This is Sysop Sam, and we are now in CHAT mode",
                                        "Sysop Sam, Press [F8] to end CHAT",
                                        "",
                                        " ",
                                        "You may now resume",
                                        " ",
                                        "y"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(fake.screen.RowText(5 + static_cast<int>(i)),
                  rows[i] + std::string(80 - rows[i].size(), ' '))
            << "row " << 5 + i;
    }
}

struct AfterF8Case {
    const char* name;
    bool fromTheSysop;
    friend void PrintTo(const AfterF8Case& c, std::ostream* os) { *os << c.name; }
};

class KeyAfterF8Test : public ChatTest, public ::testing::WithParamInterface<AfterF8Case> {};

// The key after F8 is echoed but not added to the reply, so of "k", "r" and Enter only "r" is left
// in Reply. It makes no difference which side presses the key.
TEST_P(KeyAfterF8Test, TheNextKeyIsEchoedOnBothScreensBeforeTheChatEnds) {
    CallerWithKeys(true);
    fake.screen.Locate(3, 1, true);
    fake.keys.Press(key::kF7, start);
    fake.keys.Press(key::kF8, start + 5);
    if (GetParam().fromTheSysop) {
        fake.keys.Type("k", start + 7);
    } else {
        fake.serial.Type("k", start + 7);
    }
    fake.serial.Type("r\r", start + 9);

    door.ReadReply();

    // Straight to both screens, without a colour sequence even for a caller who has colour.
    EXPECT_EQ(fake.serial.sent, kChatOpening + kChatClosing + "kr" + kLineEnd);
    EXPECT_EQ(door.Reply, "r");
    // The cursor starts on row 3; five rows of opening and three of closing put the echo on row
    // 11.
    EXPECT_EQ(fake.screen.RowText(11).substr(0, 3), "kr ");
}

INSTANTIATE_TEST_SUITE_P(EitherSide, KeyAfterF8Test,
                         ::testing::Values(AfterF8Case{"Sysop", true},
                                           AfterF8Case{"Caller", false}),
                         [](const ::testing::TestParamInfo<AfterF8Case>& info) {
                             // GoogleTest builds the test's name from this, so it must be unique
                             // in the suite and free of spaces and dashes.
                             return std::string(info.param.name);
                         });

// A control key used during the chat, from one side or the other: the case leaves the field of the
// other side empty.
struct EndingKeyCase {
    const char* name;
    std::string callerBytes;  // typed in the chat by the caller
    std::string sysopKey;     // or pressed by the sysop
    std::string echo;         // what the caller receives for it
    friend void PrintTo(const EndingKeyCase& c, std::ostream* os) { *os << c.name; }
};

class EndingKeyTest : public ChatTest, public ::testing::WithParamInterface<EndingKeyCase> {};

// Such a key does not end the chat, which runs on to F8, but it does finish the reply that F7
// interrupted. That is why the script has no Enter after the chat and ReadReply still returns,
// with "ab" and without "hi".
TEST_P(EndingKeyTest, AControlKeyInTheChatCompletesTheInterruptedReply) {
    const EndingKeyCase& c = GetParam();
    CallerWithKeys();
    fake.screen.Locate(5, 1, true);
    door.OutputLine = "Orders? ";
    fake.serial.Type("ab", start);
    fake.keys.Press(key::kF7, start + 5);
    fake.serial.Type("hi" + c.callerBytes, start + 10);
    if (!c.sysopKey.empty()) fake.keys.Press(c.sysopKey, start + 12);
    fake.keys.Press(key::kF8, start + 20);
    // Serves as the key taken after F8. It is echoed, yet it does not reach the reply.
    fake.serial.Type("!", start + 30);

    door.ReadReply();

    // The reply as it stood when the chat began, and no row ended after the chat.
    EXPECT_EQ(door.Reply, "ab");
    EXPECT_EQ(fake.serial.sent, "Orders? ab" + kChatOpening + "hi" + c.echo + kChatClosing + "!");
    EXPECT_EQ(fake.ticks.now, start + 30);
    EXPECT_FALSE(fake.serial.ByteWaiting());
}

INSTANTIATE_TEST_SUITE_P(Keys, EndingKeyTest,
                         ::testing::Values(EndingKeyCase{"EnterFromTheCaller", "\r", "", kLineEnd},
                                           EndingKeyCase{"EscapeFromTheCaller", "\x1b", "", ""},
                                           EndingKeyCase{"ExtendedKeyOfTheSysop", "", key::kLeft,
                                                         ""}),
                         [](const ::testing::TestParamInfo<EndingKeyCase>& info) {
                             return std::string(info.param.name);
                         });

// Both sides have a key due at the same tick. The caller's "C" is shown and sent, while the
// sysop's "L" is taken from the queue and dropped rather than kept for the next poll.
TEST_F(ChatTest, TheCallersByteWinsASharedPoll) {
    CallerWithKeys();
    fake.screen.Locate(3, 1, true);
    fake.keys.Press(key::kF7, start);
    fake.keys.Type("L", start + 5);
    fake.serial.Type("C", start + 5);
    fake.keys.Press(key::kF8, start + 6);
    fake.serial.Type("x\r", start + 7);

    door.ReadReply();

    EXPECT_EQ(fake.serial.sent, kChatOpening + "C" + kChatClosing + "x" + kLineEnd);
    EXPECT_EQ(fake.screen.RowText(8).substr(0, 2), "C ");
    EXPECT_TRUE(fake.keys.keys.empty());
}

// Backspace, delete and bell each send "\b \b". The chat text goes from nothing to "a", to
// nothing, to "bc" and ends as "b". The typed literal is split after \x7f because b and c are hex
// digits and would otherwise be read as part of the escape.
TEST_F(ChatTest, DeleteAndBellEraseAsBackspaceDoes) {
    CallerWithKeys();
    fake.screen.Locate(3, 1, true);
    fake.keys.Press(key::kF7, start);
    // An erase at the start of a row is still sent.
    fake.serial.Type(
        "\ba\x7f"
        "bc\a",
        start + 2);
    fake.keys.Press(key::kF8, start + 4);
    fake.serial.Type("\b\r", start + 6);

    door.ReadReply();

    EXPECT_EQ(fake.serial.sent,
              kChatOpening + "\b \ba\b \bbc\b \b" + kChatClosing + "\b \b" + kLineEnd);
    EXPECT_EQ(fake.screen.RowText(8).substr(0, 3), "b  ");
}

// The carrier drops while the chat waits for input. The wait ends on that same tick, and nothing
// more is sent down the dead line.
TEST_F(ChatTest, LostCarrierEndsTheChat) {
    CallerWithKeys();
    fake.keys.Press(key::kF7, start);
    fake.At(start + 3, [&] { fake.serial.carrier = false; });

    EXPECT_EQ(Run(&Door::ReadReply), 0);

    EXPECT_EQ(fake.serial.sent, kChatOpening);
    EXPECT_TRUE(door.CarrierLost);
    EXPECT_EQ(fake.ticks.now, start + 3);
}

// F10 works inside the chat and does not come back to it: the dump text follows "hi" directly, and
// the resume notice is never sent.
TEST_F(ChatTest, DumpInsideTheChatEndsTheDoor) {
    CallerWithKeys();
    fake.keys.Press(key::kF7, start);
    fake.serial.Type("hi", start + 2);
    fake.keys.Press(key::kF10, start + 4);
    fake.serial.Type("\r", start + 8);

    EXPECT_EQ(Run(&Door::ReadReply), 0);

    const std::string& sent = fake.serial.sent;
    // A fatal check, because the substr calls below start at this offset and would throw on a
    // shorter string.
    ASSERT_EQ(sent.substr(0, kChatOpening.size() + 2), kChatOpening + "hi");
    EXPECT_EQ(sent.substr(kChatOpening.size() + 2, 4), "\f" + kLineEnd);
    EXPECT_EQ(sent.find("You may now resume"), std::string::npos);
    const std::string dumpEnd = "Pinewood Hollow.  Sorry again." + kLineEnd;
    EXPECT_EQ(sent.substr(sent.size() - dumpEnd.size()), dumpEnd);
    // DTR is raised only after the last byte of the dump text has gone out.
    EXPECT_EQ(fake.serial.dtrRaisedAt, sent.size());
}

}  // namespace
}  // namespace marchfield::test
