// Other boards' names on their way to this board's terminals, bulletins and scripts: the JSON of
// the standings stays valid and inert, and the bulletins get code page 437 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "league/commands/LeagueBoard.h"
#include "league/commands/LeagueStandings.h"

namespace marchfield::test {
namespace {

using league::StandingRow;

// One name is put through three outputs. The terminal and JSON forms keep valid UTF-8, while the
// bulletin form also has to replace letters that code page 437 lacks.
TEST(StandingsTextTest, NamesFromOtherBoardsComeOutPrintableInEveryForm) {
    struct Case {
        const char* name;
        std::string text;
        std::string printable;  // for a terminal, UTF-8
        std::string json;       // as a JSON string
        std::string cp437;      // in the bulletins
    };
    // A valid but unprintable character becomes one question mark, so the two bytes of U+009B give
    // "x?y". Bytes that are not valid UTF-8 are replaced one by one, so a cut sequence of two
    // bytes gives two. Some literals are split before a "d" because it would otherwise be read as
    // another digit of the hexadecimal escape.
    const Case cases[] = {
        {"plain", "Robert E.", "Robert E.", "\"Robert E.\"", "Robert E."},
        {"a glyph of the code page", "Jos\xc3\xa9 \xe2\x96\x88", "Jos\xc3\xa9 \xe2\x96\x88",
         "\"Jos\xc3\xa9 \xe2\x96\x88\"", "Jos\x82 \xdb"},
        {"a letter the code page lacks",
         "\xc5\x81\xc3\xb3"
         "d\xc5\xba",
         "\xc5\x81\xc3\xb3"
         "d\xc5\xba",
         "\"\xc5\x81\xc3\xb3"
         "d\xc5\xba\"",
         "?\xa2"
         "d?"},
        {"control bytes", "a\x1b[2Jb\r\n\x7f", "a?[2Jb???", "\"a?[2Jb???\"", "a?[2Jb???"},
        {"a C1 control", "x\xc2\x9by", "x?y", "\"x?y\"", "x?y"},
        {"markup and quotes", "<b>\"&\\", "<b>\"&\\", "\"\\u003cb\\u003e\\\"\\u0026\\\\\"",
         "<b>\"&\\"},
        {"invalid UTF-8 from a CP437 drop file", "Fran\x87ois\xff", "Fran?ois?", "\"Fran?ois?\"",
         "Fran?ois?"},
        {"an overlong and a cut sequence", "\xc0\xaf.\xe2\x96", "??.??", "\"??.??\"", "??.??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(league::PrintableUtf8(c.text), c.printable);
        EXPECT_EQ(league::Utf8ToCp437(c.text), c.cp437);
        // The lost count is not set here, and the expected JSON relies on its default of 0.
        StandingRow row;
        row.rank = 1;
        row.name = c.text;
        row.board = "Board";
        // The final 0 does not appear in the text: the address is printed as 21:1/100.
        row.address = {21, 1, 100, 0};
        row.won = 14;
        row.outcome = RunEnding::kWarWon;
        row.campaigns = 1;
        row.date = "2026-12-25";
        // The whole text is compared, so field order, spacing and the final line feed are part of
        // what is held fixed. Only the name varies between cases.
        EXPECT_EQ(league::StandingsJson({row}),
                  "[\n  {\"rank\": 1, \"name\": " + c.json +
                      ", \"board\": \"Board\", \"address\": \"21:1/100\", \"outcome\": \"won\", "
                      "\"won\": 14, \"lost\": 0, \"campaigns\": 1, \"date\": \"2026-12-25\"}\n]\n");
    }
    // No rows still make a valid JSON array, on one line.
    EXPECT_EQ(league::StandingsJson({}), "[]\n");
}

}  // namespace
}  // namespace marchfield::test
