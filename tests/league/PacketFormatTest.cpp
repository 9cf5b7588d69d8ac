/*
 * Exercises the text lines of a league packet: the signed record line, the member line and the
 * packet's first line. A record goes out through RecordLine and comes back through
 * CheckRecordLine, which is given nothing but the line, so the key and the signature travel inside
 * it. Fields the writer would not produce are signed by hand with SignedBody, which lets a test
 * reach the field checks behind the signature. Names start as code page 437 bytes, become UTF-8
 * before they are written, and are compared in that form after reading.
 */
#include <gtest/gtest.h>

#include "league/LeagueSupport.h"
#include "league/LeagueText.h"
#include "league/PacketLines.h"

namespace marchfield::test {
namespace {

using namespace league;

// The origin is the public half of the key passed in. Sign the line with that same key, or the key
// it names will not match its signature. Tests that need another name overwrite that one field.
RecordFields SomeRecord(const KeyPair& key) {
    RecordFields record;
    record.origin = key.Public();
    record.league = "CWL";
    record.sequence = 7;
    record.endedAt = 1798675200;  // 2026-12-31T00:00:00Z
    record.outcome = RunEnding::kWarLost;
    record.won = 9;
    record.lost = 5;
    record.name = "Ann Lee";
    return record;
}

// A line signed over `body` as given, for fields the writer would never write.
std::string SignedBody(const std::string& body, const KeyPair& key) {
    // The signature covers the body alone. The blank that joins the two and the hexadecimal digits
    // come after signing, so a body ending in a blank yields two blanks in a row.
    const auto signature = key.Sign(body);
    return body + " " + HexText(signature.data(), signature.size());
}

TEST(PacketFormatTest, ARecordLineIsWrittenOneWayAndReadsBackTheSame) {
    const KeyPair key = KeyOfSeed(2);
    const std::string line = RecordLine(SomeRecord(key), key);
    // The prefix is 67 characters: "R " takes 2, the key 64 hexadecimal digits and the blank after
    // it 1. The next check therefore starts at 67.
    EXPECT_EQ(line.substr(0, 2 + 64 + 1), "R " + KeyText(key.Public()) + " ");
    // These 46 characters run up to and including the blank before the signature. The blank within
    // the name is written as %20, since a bare one would start another field.
    EXPECT_EQ(line.substr(67, 46), "CWL 7 2026-12-31T00:00:00Z lost 9 5 Ann%20Lee ");
    const Checked<RecordFields> checked = CheckRecordLine(line);
    ASSERT_EQ(checked.check, LineCheck::kGood) << checked.why;
    EXPECT_EQ(checked.fields.origin, key.Public());
    EXPECT_EQ(checked.fields.sequence, 7);
    EXPECT_EQ(checked.fields.endedAt, 1798675200);
    EXPECT_EQ(checked.fields.outcome, RunEnding::kWarLost);
    EXPECT_EQ(checked.fields.won, 9);
    EXPECT_EQ(checked.fields.lost, 5);
    EXPECT_EQ(checked.fields.name, "Ann Lee");
    // Writing the fields just read gives the identical line, signature included. This holds only
    // while both the layout and the signing are deterministic, so a second spelling of any of
    // these fields would break it.
    EXPECT_EQ(RecordLine(checked.fields, key), line);
}

// Good and bad cases sit on either side of a limit where there is one: a league of 8 letters
// passes and 9 fails, sequence 999999999999999 passes and one more fails, 999 battles pass and
// 1000 fail, a name of 255 bytes passes and 256 fails.
TEST(PacketFormatTest, EveryFieldIsHeldToItsBounds) {
    const KeyPair key = KeyOfSeed(2);
    const std::string origin = KeyText(key.Public());
    struct Case {
        const char* name;
        std::string fields;  // after "R KEY "
        bool good;
    };
    // Escapes in a name are judged by what they decode to: %1B is a control byte, %C2%9B is the C1
    // control U+009B, %FF cannot occur in UTF-8, and %C0%AF is a two-byte spelling of a slash.
    // Numbers have one spelling, so 07 and +7 are refused although their value is in range.
    const std::vector<Case> cases = {
        {"plain", "CWL 1 2026-12-31T00:00:00Z won 14 0 Ann", true},
        {"league of eight", "ABCDEFGH 1 2026-12-31T00:00:00Z won 14 0 Ann", true},
        {"league of nine", "ABCDEFGHI 1 2026-12-31T00:00:00Z won 14 0 Ann", false},
        {"sequence 0", "CWL 0 2026-12-31T00:00:00Z won 14 0 Ann", false},
        {"sequence at most", "CWL 999999999999999 2026-12-31T00:00:00Z won 1 0 Ann", true},
        {"sequence past", "CWL 1000000000000000 2026-12-31T00:00:00Z won 1 0 Ann", false},
        {"sequence with a leading zero", "CWL 07 2026-12-31T00:00:00Z won 1 0 Ann", false},
        {"sequence signed", "CWL +7 2026-12-31T00:00:00Z won 1 0 Ann", false},
        {"leap day", "CWL 1 2028-02-29T23:59:59Z won 1 0 Ann", true},
        {"no such day", "CWL 1 2026-02-29T00:00:00Z won 1 0 Ann", false},
        {"hour 24", "CWL 1 2026-12-31T24:00:00Z won 1 0 Ann", false},
        {"local time", "CWL 1 2026-12-31T00:00:00+01:00 won 1 0 Ann", false},
        {"surrendered", "CWL 1 2026-12-31T00:00:00Z surrendered 0 3 Ann", true},
        {"another outcome", "CWL 1 2026-12-31T00:00:00Z draw 0 3 Ann", false},
        {"battles at most", "CWL 1 2026-12-31T00:00:00Z won 999 999 Ann", true},
        {"battles past", "CWL 1 2026-12-31T00:00:00Z won 1000 0 Ann", false},
        {"negative battles", "CWL 1 2026-12-31T00:00:00Z won -1 0 Ann", false},
        {"name of 255 bytes", "CWL 1 2026-12-31T00:00:00Z won 1 0 " + std::string(255, 'x'), true},
        {"name of 256 bytes", "CWL 1 2026-12-31T00:00:00Z won 1 0 " + std::string(256, 'x'), false},
        {"name with a control", "CWL 1 2026-12-31T00:00:00Z won 1 0 A%1BB", false},
        {"name with a C1 control", "CWL 1 2026-12-31T00:00:00Z won 1 0 A%C2%9BB", false},
        {"name of invalid UTF-8", "CWL 1 2026-12-31T00:00:00Z won 1 0 A%FFB", false},
        {"name with an overlong form", "CWL 1 2026-12-31T00:00:00Z won 1 0 %C0%AF", false},
        {"name with a cut escape", "CWL 1 2026-12-31T00:00:00Z won 1 0 A%4", false},
        {"name in UTF-8", "CWL 1 2026-12-31T00:00:00Z won 1 0 J\xc3\xb6rg", true},
        {"empty name", "CWL 1 2026-12-31T00:00:00Z won 1 0 ", false},
        {"two blanks", "CWL 1  2026-12-31T00:00:00Z won 1 0 Ann", false},
        {"a field more", "CWL 1 2026-12-31T00:00:00Z won 1 0 Ann extra", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The signature is genuine for every case, so a refusal has to come from the fields. That
        // is why the bad cases expect kUnparsable and not just anything other than kGood.
        const std::string line = SignedBody("R " + origin + " " + c.fields, key);
        const Checked<RecordFields> checked = CheckRecordLine(line);
        EXPECT_EQ(checked.check, c.good ? LineCheck::kGood : LineCheck::kUnparsable) << checked.why;
    }
}

// Each name takes the whole path: converted from code page 437, written, split, checked and read
// back.
TEST(PacketFormatTest, HostileNamesCannotForgeAFieldOrALine) {
    const KeyPair key = KeyOfSeed(2);
    struct Case {
        const char* name;
        std::string cp437;     // as a drop file gives it
        std::string expected;  // UTF-8 as read back
    };
    // Control bytes turn into the glyphs the code page shows for them: 0x1B becomes a left arrow,
    // 0x0D a note, 0x0A an inverse circle and 0x07 a bullet. No control byte is left to end the
    // line. Markup passes unchanged, as this format gives it no meaning.
    const std::vector<Case> cases = {
        {"control bytes", "A\x1b[2J\r\nR x\x07",
         "A\xe2\x86\x90[2J\xe2\x99\xaa\xe2\x97\x99R x\xe2\x80\xa2"},
        {"markup", "<script>alert('x')</script> & \"q\"", "<script>alert('x')</script> & \"q\""},
        {"CP437 high bytes", "J\x94rg \x82t\xe9", "J\xc3\xb6rg \xc3\xa9t\xce\x98"},
        {"percent and blanks", "100% Ann  Lee ", "100% Ann  Lee "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordFields record = SomeRecord(key);
        record.name = Cp437ToUtf8(c.cp437);
        EXPECT_EQ(record.name, c.expected);
        EXPECT_TRUE(ValidUtf8(record.name));
        const std::string line = RecordLine(record, key);
        // A raw line end inside the name would let the rest, here "R x", stand as a line of its
        // own.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), std::string::npos);
        // The name "100% Ann  Lee " has a double and a trailing blank; unescaped, they would raise
        // this count.
        EXPECT_EQ(SplitFields(line)->size(), 10u);  // the nine fields and the signature
        const Checked<RecordFields> checked = CheckRecordLine(line);
        ASSERT_EQ(checked.check, LineCheck::kGood) << checked.why;
        // The percent sign and the blanks come back exactly, so escaping loses nothing.
        EXPECT_EQ(checked.fields.name, c.expected);
    }

    // A kilobyte name is cut to 255 bytes on a character's boundary, never inside one.
    RecordFields record = SomeRecord(key);
    // 1024 bytes of input become 2048 bytes of UTF-8, well past the limit of 255.
    record.name = Cp437ToUtf8(std::string(1024, '\x82'));  // each 'é', two bytes
    const Checked<RecordFields> checked = CheckRecordLine(RecordLine(record, key));
    ASSERT_EQ(checked.check, LineCheck::kGood) << checked.why;
    // 127 characters of two bytes make 254. Byte 255 would be the first half of the 128th
    // character, so it is dropped as well.
    EXPECT_EQ(checked.fields.name.size(), 254u);
    EXPECT_TRUE(ValidUtf8(checked.fields.name));
}

TEST(PacketFormatTest, TheMemberLineRoundTripsAndQuotesAHostileBoardName) {
    const KeyPair key = KeyOfSeed(4);
    MemberLine line{"CWL", *ParseFtnAddress("21:1/101.3"), key.Public(),
                    Cp437ToUtf8("It's $(rm -rf) `x`\n\x1b")};
    const std::string text = MemberLineText(line);
    EXPECT_EQ(text.find_first_of("'`$\n\x1b\" "), text.find(' '));  // only the separators
    // The fixed part is 33 characters long, and the first four digits of the key bring it to 37.
    EXPECT_EQ(text.substr(0, 37),
              "marchfield-member CWL 21:1/101.3 " + KeyText(key.Public()).substr(0, 4));
    std::string why;
    // A line feed at the end is accepted, so a line can be passed on as it was read from a file.
    const std::optional<MemberLine> read = ParseMemberLine(text + "\n", &why);
    ASSERT_TRUE(read) << why;
    // The name is compared in its UTF-8 form, where the line feed and the escape byte have already
    // become glyphs.
    EXPECT_EQ(read->boardName, line.boardName);
    EXPECT_EQ(read->address, line.address);
    EXPECT_EQ(read->key, line.key);

    struct Case {
        std::string text, why;
    };
    const std::string keyText = KeyText(key.Public());
    // The reasons are compared word for word, so rewording a message means changing it here too.
    // The last name looks printable as written, but %0A decodes to a line feed.
    const std::vector<Case> bad = {
        {"marchfield-member CWL 21:1/101 " + keyText,
         "not a member line (marchfield-member LEAGUE ADDRESS KEY NAME)"},
        {"marchfield-member CWL 21/101 " + keyText + " B", "'21/101' is not an FTN address"},
        {"marchfield-member CWL 21:1/101 abc B", "the key is not 64 hexadecimal digits"},
        {"marchfield-member C-L 21:1/101 " + keyText + " B",
         "the league's name is not 1 to 8 letters and digits"},
        {"marchfield-member CWL 21:1/101 " + keyText + " B%0A",
         "the board's name is not 1 to 255 bytes of printable UTF-8"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.text);
        // The same string receives each reason. As the five texts differ, one left over from the
        // case before would fail the comparison.
        EXPECT_FALSE(ParseMemberLine(c.text, &why));
        EXPECT_EQ(why, c.why);
    }
}

TEST(PacketFormatTest, TheFirstLineNamesTheFormatAndItsVersion) {
    EXPECT_EQ(FirstLine(), "MARCHFIELD-LEAGUE 1");
    EXPECT_EQ(FirstLineVersion("MARCHFIELD-LEAGUE 1"), 1);
    // The version may have more than one digit, and a carriage return left over from a CR LF line
    // end is ignored.
    EXPECT_EQ(FirstLineVersion("MARCHFIELD-LEAGUE 12\r"), 12);
    // Versions count from 1. Zero, a missing number and a first line of another kind all give no
    // version.
    EXPECT_FALSE(FirstLineVersion("MARCHFIELD-LEAGUE 0"));
    EXPECT_FALSE(FirstLineVersion("MARCHFIELD-LEAGUE"));
    EXPECT_FALSE(FirstLineVersion("\x02PKT"));
}

}  // namespace
}  // namespace marchfield::test
