/*
 * Checks how ReadDropFileLines cuts a file into a wanted number of lines and when it gives up.
 * Cases write their bytes to a file, read it back and compare the lines, or expect a DoorFailure
 * carrying the position passed in. Two limits shape the later tests: kLongestDropFileLine caps
 * what is kept of one line, and MostDropFileBytes caps how far into the file the reader goes for a
 * given number of lines.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "door/DoorTypes.h"
#include "door/DropFileLines.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

using Lines = std::vector<std::string>;

class DropFileLinesTest : public ::testing::Test {
  protected:
    CurrentFolder folder;
};

TEST_F(DropFileLinesTest, SplitsAtCrLfAndLfAndKeepsEveryOtherByte) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t count;
        Lines expected;
    };
    // The NUL case states its lengths, 10 bytes in and 8 out once CR LF is gone, because a string
    // built from the bare literal would stop at the NUL after the "a".
    const std::vector<Case> cases = {
        {"CR LF", "one\r\ntwo\r\n", 2, {"one", "two"}},
        {"LF alone", "one\ntwo\n", 2, {"one", "two"}},
        {"mixed", "one\ntwo\r\nthree\n", 3, {"one", "two", "three"}},
        {"last line without an end", "one\r\ntwo", 2, {"one", "two"}},
        {"CR cut off at the end of the file", "one\r\ntwo\r", 2, {"one", "two"}},
        {"empty lines count", "\r\n\n\r\n", 3, {"", "", ""}},
        {"CR inside a line stays", "a\rb\r\n\r\r\n", 2, {"a\rb", "\r"}},
        {"CR CR LF keeps one CR", "a\r\r\nb\n", 2, {"a\r", "b"}},
        {"lines past the wanted ones are not read", "one\ntwo\nthree\n", 2, {"one", "two"}},
        {"blanks and letter case kept", " COLOR \r\ncolor\r\n", 2, {" COLOR ", "color"}},
        {"NUL, ESC and high bytes kept",
         std::string("a\0b\x1b[2J\xff\r\n", 10),
         1,
         {std::string("a\0b\x1b[2J\xff", 8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("LINES.TXT", c.bytes);
        EXPECT_EQ(ReadDropFileLines("LINES.TXT", c.count, 7), c.expected);
    }
}

// A final line end opens no further line: "\r\n\r\n" holds two empty lines, so asking for three
// fails.
TEST_F(DropFileLinesTest, TooFewLinesIsInputPastEndOfFile) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"two lines of three", "one\r\ntwo\r\n"},
        {"a lone line end makes one line", "\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("LINES.TXT", c.bytes);
        try {
            ReadDropFileLines("LINES.TXT", 3, 7);
            ADD_FAILURE() << "read three lines";
        } catch (const DoorFailure& failure) {
            EXPECT_EQ(failure.number, error::kInputPastEnd);
            EXPECT_EQ(failure.position, 7);
        }
    }
}

// The reader must skip the rest of an overlong line up to its LF, or "after" would come back as
// more X's. It also needs a bound for two lines of at least 1,048,585 bytes, the size of this
// file.
TEST_F(DropFileLinesTest, AMegabyteLineIsCutShortAndTheNextLineStillRead) {
    const std::string longLine(1 << 20, 'X');
    WriteFile("LINES.TXT", longLine + "\r\nafter\r\n");
    const Lines lines = ReadDropFileLines("LINES.TXT", 2, 7);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(kLongestDropFileLine, 'X'));
    EXPECT_EQ(lines[1], "after");
}

TEST_F(DropFileLinesTest, ALineJustAtTheLimitIsKeptWholeWithoutItsLineEnd) {
    const std::string line(kLongestDropFileLine, 'Y');
    WriteFile("LINES.TXT", line + "\r\n");
    EXPECT_EQ(ReadDropFileLines("LINES.TXT", 1, 7), Lines{line});
}

// The bytes this process has read so far, whatever from.
std::size_t BytesReadByThisProcess() {
    // The rchar count covers bytes returned by read calls, whether or not a disk was touched, so
    // the holes of a sparse file count too. Without that entry the result is 0 both times, and the
    // lower check in the test below fails.
    std::ifstream io("/proc/self/io");
    std::string name;
    std::size_t bytes = 0;
    while (io >> name >> bytes) {
        if (name == "rchar:") return bytes;
    }
    return 0;
}

TEST_F(DropFileLinesTest, AGigabyteWithoutALineEndIsGivenUpAfterTheBoundAsTooShort) {
    // A sparse file: a gigabyte of NULs that takes no room on the disk.
    WriteFile("HUGE.TXT", "");
    ASSERT_EQ(::truncate("HUGE.TXT", std::int64_t{1} << 30), 0);
    const std::size_t before = BytesReadByThisProcess();
    try {
        ReadDropFileLines("HUGE.TXT", 30, 7);
        ADD_FAILURE() << "read thirty lines";
    } catch (const DoorFailure& failure) {
        EXPECT_EQ(failure.number, error::kInputPastEnd);
        EXPECT_EQ(failure.position, 7);
    }
    const std::size_t read = BytesReadByThisProcess() - before;
    // The reader has to go as far as the bound before giving up. The extra megabyte leaves room
    // for buffering and for reading /proc/self/io itself.
    EXPECT_GE(read, MostDropFileBytes(30));
    EXPECT_LT(read, MostDropFileBytes(30) + (1u << 20));
}

TEST_F(DropFileLinesTest, TheLinesNeededCountOnlyWhenTheyEndInsideTheBound) {
    // Sizes are worked out from the bound: "one\r\n" takes 5 bytes, so 5 + (most - 7) + 2 fills it
    // exactly. In the third case the total is most + 1, which leaves the CR inside and the LF
    // outside.
    const std::size_t most = MostDropFileBytes(2);
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
    };
    const std::vector<Case> cases = {
        {"the second line ends on the bound's last byte",
         "one\r\n" + std::string(most - 7, 'X') + "\r\n", true},
        {"the file ends on the bound's last byte without a line end",
         "one\r\n" + std::string(most - 5, 'X'), true},
        {"the line end comes one byte past the bound",
         "one\r\n" + std::string(most - 6, 'X') + "\r\n", false},
        {"one byte more of the last line past the bound", "one\r\n" + std::string(most - 4, 'X'),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("LINES.TXT", c.bytes);
        if (c.read) {
            EXPECT_EQ(ReadDropFileLines("LINES.TXT", 2, 7),
                      (Lines{"one", std::string(kLongestDropFileLine, 'X')}));
        } else {
            EXPECT_THROW(ReadDropFileLines("LINES.TXT", 2, 7), DoorFailure);
        }
    }
}

}  // namespace
}  // namespace marchfield::test
