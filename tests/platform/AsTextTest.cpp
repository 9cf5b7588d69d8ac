#include <gtest/gtest.h>

#include <string>

#include "platform/AsText.h"

namespace marchfield::test {
namespace {

TEST(AsTextTest, OnlyPrintableAsciiGoesOutAsItIs) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"CALLINFO.BBS", "CALLINFO.BBS"},
        {"", ""},
        {"a b~!", "a b~!"},
        {"\x1b[2J", "\\x1b[2J"},
        {"\x1b]2;owned\x07", "\\x1b]2;owned\\x07"},
        {"line\r\nforged", "line\\x0d\\x0aforged"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f\x80\x9b\xff", "\\x7f\\x80\\x9b\\xff"},
        {"\xc3\xa9", "\\xc3\\xa9"},  // UTF-8 is no safer: its bytes are escaped too
        // A backslash in the bytes is doubled, so that it cannot pose as an escape.
        {"\\x1b", "\\\\x1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AsText(c.bytes), c.text);
    }
}

// Whatever the bytes, the text holds nothing but printable ASCII: no byte can reach the terminal
// or the board's log as a control.
TEST(AsTextTest, EveryByteValueComesOutPrintable) {
    std::string every;
    for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
    const std::string text = AsText(every);
    for (const char c : text) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << static_cast<int>(static_cast<unsigned char>(c));
    }
    EXPECT_EQ(text.size(), 95u + 1u + (256u - 95u) * 4u);  // the backslash doubled
}

}  // namespace
}  // namespace marchfield::test
