// The escape sequences of the caller's cursor, function and editing keys: each is one key that
// the door ignores, whole or cut across reads, whatever follows it; an ESC that nothing follows
// in time stays the lone ESC it always was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysop/SysopTest.h"

namespace marchfield::test {
namespace {

class CallerEscapeTest : public SysopTest {
  protected:
    // The reply read after `typed` (each piece at its own tick), and what the caller got back.
    void ReadAfter(const std::vector<std::pair<std::string, std::uint64_t>>& typed) {
        AsCaller();
        for (const auto& [bytes, tick] : typed) fake.serial.Type(bytes, tick);
        door.ReadReply();
    }
};

struct SequenceCase {
    const char* name;
    std::string bytes;
    friend void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }
};

class SequenceTest : public CallerEscapeTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceTest, TheWholeSequenceIsOneIgnoredKeyBeforeADigit) {
    const std::string& sequence = GetParam().bytes;
    ReadAfter({{sequence + "5\r", start}});
    EXPECT_EQ(door.Reply, "5");
    EXPECT_EQ(fake.serial.sent, "5\r\n\r");
}

TEST_P(SequenceTest, TheWholeSequenceIsOneIgnoredKeyBeforeEnter) {
    const std::string& sequence = GetParam().bytes;
    ReadAfter({{"12" + sequence + "\r", start}});
    EXPECT_EQ(door.Reply, "12");
    EXPECT_EQ(fake.serial.sent, "12\r\n\r");
}

const SequenceCase kSequences[] = {
    {"Up", "\x1b[A"},
    {"Left", "\x1b[D"},
    {"F5", "\x1b[15~"},
    {"CtrlRight", "\x1b[1;5C"},
    {"PrivateMode", "\x1b[?1;2c"},
    {"LinuxConsoleF1", "\x1b[[A"},
    {"RxvtShiftInsert", "\x1b[2$"},
    {"F1", "\x1bOP"},
    {"KeypadUp", "\x1bOA"},
    {"ShiftF1", "\x1bO2P"},
    {"AltX", "\x1bx"},
    {"AltDigit",
     "\x1b"
     "7"},
    {"CharacterSet", "\x1b(B"},
};

INSTANTIATE_TEST_SUITE_P(Keys, SequenceTest, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                             return std::string(info.param.name);
                         });

// Every sequence cut after every byte but its last.
struct CutCase {
    std::string name;
    std::string bytes;
    std::size_t cut;
    friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<CutCase> EveryCut() {
    std::vector<CutCase> cases;
    for (const SequenceCase& sequence : kSequences) {
        for (std::size_t cut = 1; cut < sequence.bytes.size(); ++cut) {
            cases.push_back(
                {std::string(sequence.name) + "After" + std::to_string(cut), sequence.bytes, cut});
        }
    }
    return cases;
}

class CutTest : public CallerEscapeTest, public ::testing::WithParamInterface<CutCase> {};

// The rest of the sequence comes a tick later, within the time-out: still one key, and the door
// waited for it until the time-out's tick instead of polling.
TEST_P(CutTest, ASequenceCutAcrossReadsIsStillOneKey) {
    const CutCase& c = GetParam();
    ReadAfter(
        {{"4" + c.bytes.substr(0, c.cut), start}, {c.bytes.substr(c.cut) + "2\r", start + 1}});
    EXPECT_EQ(door.Reply, "42");
    EXPECT_EQ(fake.serial.sent, "42\r\n\r");
    ASSERT_EQ(fake.waitLog.size(), 1u);
    EXPECT_EQ(fake.waitLog[0].from, start);
    EXPECT_EQ(fake.waitLog[0].due, start + kCallerKeyWaitTicks);
    EXPECT_EQ(fake.waitLog[0].woke, start + 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, CutTest, ::testing::ValuesIn(EveryCut()),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             return info.param.name;
                         });

TEST_F(CallerEscapeTest, ArrowKeysAtAPromptLeaveTheAmountAsTyped) {
    ReadAfter({{"\x1b[A", start}, {"\x1b[D", start + 9}, {"5\r", start + 20}});
    EXPECT_EQ(door.Reply, "5");
    EXPECT_EQ(fake.serial.sent, "5\r\n\r");
}

// A lone ESC is ignored as any control key is, once the time-out has passed without a byte: the
// wait woke for the time-out and then slept until the caller's next key.
TEST_F(CallerEscapeTest, AnEscapeThatNothingFollowsInTimeIsALoneEscape) {
    ReadAfter({{"\x1b", start}, {"[A\r", start + kCallerKeyWaitTicks + 1}});
    EXPECT_EQ(door.Reply, "[A");
    EXPECT_EQ(fake.serial.sent, "[A\r\n\r");
    ASSERT_EQ(fake.waitLog.size(), 2u);
    EXPECT_EQ(fake.waitLog[0].due, start + kCallerKeyWaitTicks);
    EXPECT_EQ(fake.waitLog[0].woke, start + kCallerKeyWaitTicks);
    EXPECT_NE(fake.waitLog[1].due, start + kCallerKeyWaitTicks + 1);
    EXPECT_EQ(fake.waitLog[1].woke, start + kCallerKeyWaitTicks + 1);
}

// Control bytes, DEL and eight-bit bytes are never part of a sequence: ESC before one is a lone
// ESC, and a sequence they break off is dropped, the byte itself a key.
struct BreakCase {
    const char* name;
    std::string typed;
    std::string reply;
    std::string sent;
    friend void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }
};

class BreakTest : public CallerEscapeTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, AByteThatCannotContinueASequenceIsAKeyOfItsOwn) {
    const BreakCase& c = GetParam();
    ReadAfter({{c.typed, start}});
    EXPECT_EQ(door.Reply, c.reply);
    EXPECT_EQ(fake.serial.sent, c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, BreakTest,
    ::testing::Values(BreakCase{"EscapeThenEnterEndsTheReply", "12\x1b\r", "12", "12\r\n\r"},
                      BreakCase{"EscapeThenDeleteErases", "12\x1b\x7f\r", "1", "12\b \b\r\n\r"},
                      BreakCase{"EscapeEscapeThenAKey", "\x1b\x1b[B3\r", "3", "3\r\n\r"},
                      BreakCase{"EnterInsideASequence", "7\x1b[1\r", "7", "7\r\n\r"},
                      BreakCase{"EightBitByteInsideASequence", "\x1b[\xe9\r", "\xe9",
                                "\xe9\r\n\r"}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST_F(CallerEscapeTest, AnEscapeAtTheEndOfAReplyWaitsOutItsTimeOutThenEnterEndsIt) {
    ReadAfter({{"30\x1b", start}, {"\r", start + 40}});
    EXPECT_EQ(door.Reply, "30");
    EXPECT_EQ(fake.serial.sent, "30\r\n\r");
}

// The chat reads the caller's keys the same way: a cursor key echoes nothing and does not end the
// interrupted reply as a control key does.
TEST_F(CallerEscapeTest, TheChatIgnoresACursorKeyWhole) {
    CallerWithKeys();
    fake.screen.Locate(3, 1, true);
    fake.serial.Type("ab", start);
    fake.keys.Press(key::kF7, start + 5);
    fake.serial.Type("h\x1b[", start + 10);
    fake.serial.Type("Ci", start + 11);
    fake.keys.Press(key::kF8, start + 20);
    fake.serial.Type("!\r", start + 30);

    door.ReadReply();

    EXPECT_EQ(door.Reply, "ab");
    EXPECT_EQ(fake.serial.sent, "ab" + kLineEnd + kLineEnd +
                                    "This is Sysop Sam, and we are now in CHAT mode" + kLineEnd +
                                    kLineEnd + "hi" + " " + kLineEnd + "You may now resume" +
                                    kLineEnd + " " + kLineEnd + "!" + kLineEnd);
}

}  // namespace
}  // namespace marchfield::test
