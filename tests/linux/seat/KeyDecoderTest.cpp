/*
 * Feeds raw terminal bytes to a KeyDecoder and compares the keys it hands back with the door's own
 * key strings. Bytes go in through Feed and whole keys come out of Next in typing order, while an
 * unfinished escape sequence stays inside the decoder between calls. The decoder is told of
 * passing time through EscapeTimedOut, so these tests need no clock or terminal. Decode covers
 * complete input, and the time-out tests drive a decoder directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linux/seat/KeyDecoder.h"
#include "platform/Keys.h"

namespace marchfield::test {
namespace {

// The braces list two characters, so the leading NUL counts towards the length. Extended(71) is
// the bytes 00 47 in hex.
std::string Extended(int scanCode) {
    return std::string{'\0', char(scanCode)};
}

// Each call starts with a new decoder, so no half-read sequence passes from one case to the next.
// A sequence still unfinished at the end yields no key here, because the time-out is never
// signalled.
std::vector<std::string> Decode(std::string_view bytes, bool byteByByte = false) {
    KeyDecoder decoder;
    if (byteByByte) {
        for (char byte : bytes) decoder.Feed(std::string_view(&byte, 1));
    } else {
        decoder.Feed(bytes);
    }
    std::vector<std::string> keys;
    // An empty string means no key is ready. The NUL key is a string of length one, so it does not
    // end the loop.
    for (std::string key = decoder.Next(); !key.empty(); key = decoder.Next()) keys.push_back(key);
    return keys;
}

// The terminal name only labels a failure. The decoder is never told which terminal it serves, so
// all these sequences must work side by side.
struct KeyCase {
    const char* terminal;
    std::string bytes;
    std::string key;
};

// Literals such as ESC and "d" are written in two pieces because a hex escape would take the d as
// another digit.
const std::vector<KeyCase>& KeyCases() {
    static const std::vector<KeyCase> cases = {
        // Plain bytes, Enter and Backspace as every terminal sends them.
        {"any", "a", "a"},
        {"any", "~", "~"},
        {"any", std::string(1, '\x81'), std::string(1, '\x81')},
        {"any", std::string(1, '\xff'), std::string(1, '\xff')},
        {"any", std::string(1, '\x9b'), std::string(1, '\x9b')},
        {"any", "\r", "\r"},
        {"any", "\n", "\r"},
        {"any", "\x7f", "\b"},
        {"any", "\b", "\b"},
        {"any", "\t", "\t"},
        {"any", "\x03", "\x03"},
        {"any", std::string(1, '\0'), std::string(1, '\0')},
        // Alt with a letter, either case.
        {"xterm",
         "\x1b"
         "d",
         key::kAltD},
        {"xterm",
         "\x1b"
         "D",
         key::kAltD},
        {"xterm",
         "\x1b"
         "a",
         Extended(30)},
        {"xterm",
         "\x1b"
         "q",
         Extended(16)},
        {"xterm",
         "\x1b"
         "m",
         Extended(50)},
        {"xterm",
         "\x1b"
         "x",
         Extended(45)},
        // xterm.
        {"xterm", "\x1bOP", key::kF1},
        {"xterm", "\x1bOQ", key::kF2},
        {"xterm", "\x1bOS", Extended(62)},
        {"xterm", "\x1b[15~", Extended(63)},
        {"xterm", "\x1b[18~", key::kF7},
        {"xterm", "\x1b[19~", key::kF8},
        {"xterm", "\x1b[21~", key::kF10},
        {"xterm", "\x1b[23~", Extended(133)},
        {"xterm", "\x1b[24~", Extended(134)},
        {"xterm", "\x1b[A", key::kUp},
        {"xterm", "\x1b[B", key::kDown},
        {"xterm", "\x1b[C", key::kRight},
        {"xterm", "\x1b[D", key::kLeft},
        {"xterm", "\x1bOA", key::kUp},
        {"xterm", "\x1bOB", key::kDown},
        {"xterm", "\x1b[H", Extended(71)},
        {"xterm", "\x1b[F", Extended(79)},
        {"xterm", "\x1bOH", Extended(71)},
        {"xterm", "\x1b[1;2A", key::kUp},
        {"xterm", "\x1b[1;2Q", key::kF2},
        {"xterm", "\x1b[Z", Extended(15)},
        // VT220 editing keys and function keys.
        {"vt220", "\x1b[1~", Extended(71)},
        {"vt220", "\x1b[2~", Extended(82)},
        {"vt220", "\x1b[3~", Extended(83)},
        {"vt220", "\x1b[4~", Extended(79)},
        {"vt220", "\x1b[5~", Extended(73)},
        {"vt220", "\x1b[6~", Extended(81)},
        {"vt220", "\x1b[11~", key::kF1},
        {"vt220", "\x1b[12~", key::kF2},
        {"vt220", "\x1b[17~", Extended(64)},
        {"vt220", "\x1b[20~", Extended(67)},
        // The Linux console.
        {"linux", "\x1b[[A", key::kF1},
        {"linux", "\x1b[[B", key::kF2},
        {"linux", "\x1b[[E", Extended(63)},
        {"linux", "\x1b[7~", Extended(71)},
        {"linux", "\x1b[8~", Extended(79)},
        {"rxvt", "\x1b[3$", Extended(83)},
    };
    return cases;
}

TEST(KeyDecoderTest, DecodesWhatTheThreeTerminalFamiliesSend) {
    for (const KeyCase& c : KeyCases()) {
        SCOPED_TRACE(std::string(c.terminal) + " " + testing::PrintToString(c.bytes));
        // Comparing the whole list also catches stray extra keys, such as a "~" left over from a
        // function key.
        EXPECT_EQ(Decode(c.bytes), std::vector<std::string>{c.key});
        // A sequence split over several reads decodes the same.
        EXPECT_EQ(Decode(c.bytes, true), std::vector<std::string>{c.key});
    }
}

TEST(KeyDecoderTest, KeepsKeysInOrderAcrossARun) {
    EXPECT_EQ(Decode("ab\x1b[Ac\x1bOP\r"),
              (std::vector<std::string>{"a", "b", key::kUp, "c", key::kF1, "\r"}));
    // A second ESC ends the first as a lone ESC and begins a key of its own.
    EXPECT_EQ(Decode("\x1b\x1b[B"), (std::vector<std::string>{"\x1b", key::kDown}));
}

TEST(KeyDecoderTest, DropsSequencesNoKeyOfOursSends) {
    // Modifiers matter: 1;2A counts as Up in the table above, while 1;5A must vanish. The forty
    // digits must be swallowed up to their "~" too.
    const std::vector<std::string> unknown = {
        "\x1b[99~",
        "\x1b[1;5A",
        "\x1b[?1;2c",
        "\x1b[I",
        "\x1b[>0;1c",
        "\x1bOx",
        "\x1b[[Z",
        "\x1b"
        "1",
        "\x1b[" + std::string(40, '1') + "~",
        "\x1b[1;5~",
        "\x1b[2^",
    };
    for (const std::string& bytes : unknown) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        // The z shows where the dropped sequence ended: stopping early would put leftover bytes
        // before it, and running on would swallow it.
        EXPECT_EQ(Decode(bytes + "z"), std::vector<std::string>{"z"});
        EXPECT_EQ(Decode(bytes + "z", true), std::vector<std::string>{"z"});
    }
}

TEST(KeyDecoderTest, ABrokenSequenceLetsTheControlThrough) {
    EXPECT_EQ(Decode("\x1b[1\r"), std::vector<std::string>{"\r"});
    // An ESC inside a begun sequence discards that sequence without giving an escape key, unlike
    // an ESC straight after a lone ESC.
    EXPECT_EQ(Decode("\x1b[1\x1b[A"), std::vector<std::string>{key::kUp});
}

TEST(KeyDecoderTest, AnIncompleteSequenceWaitsThenCountsAsALoneEscape) {
    for (const std::string& begun :
         {std::string("\x1b"), std::string("\x1b["), std::string("\x1bO"), std::string("\x1b[1")}) {
        SCOPED_TRACE(testing::PrintToString(begun));
        KeyDecoder decoder;
        decoder.Feed(begun);
        EXPECT_TRUE(decoder.NeedsMoreBytes());
        EXPECT_FALSE(decoder.HasKey());
        decoder.EscapeTimedOut();
        EXPECT_FALSE(decoder.NeedsMoreBytes());
        // For ESC [ 1 the single ESC stands for everything begun; the "[1" is not handed out as
        // keys.
        EXPECT_EQ(decoder.Next(), "\x1b");
        EXPECT_EQ(decoder.Next(), "");
        // What comes after is read afresh.
        decoder.Feed("[A");
        // Without the ESC before them these are two plain keys, not Up.
        EXPECT_EQ(decoder.Next(), "[");
        EXPECT_EQ(decoder.Next(), "A");
    }
}

// A late time-out must neither add an escape nor lose the key already queued.
TEST(KeyDecoderTest, ATimeOutWithNothingBegunGivesNothing) {
    KeyDecoder decoder;
    decoder.Feed("x");
    decoder.EscapeTimedOut();
    EXPECT_EQ(decoder.Next(), "x");
    EXPECT_EQ(decoder.Next(), "");
}

}  // namespace
}  // namespace marchfield::test
