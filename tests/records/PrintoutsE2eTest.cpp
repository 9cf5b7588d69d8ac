// The records' printouts with the real binary, on the sysop's clock (TZ=America/Chicago): --log's
// header and columns within 80 columns, its JSON and --scores's, an empty store, and bulletins
// that follow the store they are drawn from when several folders share one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "records/LocalClock.h"
#include "records/Ranking.h"
#include "records/RecordsSupport.h"
#include "records/Store.h"
#include "records/SurrenderingDoor.h"
#include "support/DropFileFolder.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

// Rows are written straight through Store, whose object goes out of scope before the binary opens
// the same file, and what the binary prints is then compared with literal text. RunOf builds a row
// and Fill inserts five of them, chosen so that their names, nodes, lengths and endings strain the
// columns and the escaping. The shared-store test instead plays two campaigns through real doors
// and reads the bulletins they leave. The zone below is handed to the printing commands, so the
// expected times don't depend on the machine's own zone.
const std::string kChicago = "TZ=America/Chicago";

// The glyphs of a line of UTF-8; -1 when it is not valid UTF-8.
int GlyphsOf(const std::string& text) {
    // The lead byte gives the length of a sequence, and the bytes after it must have 10 as their
    // top bits. For the arrow \xe2\x86\x90, 0xe2 >> 4 is 0xe, so three bytes count as one glyph.
    // Empty text gives 0.
    int glyphs = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xe  ? 3
                                   : (lead >> 3) == 0x1e ? 4
                                                         : 0;
        // A length of 0 means a byte that can't lead, such as a continuation byte on its own; the
        // second test catches a sequence cut off by the end of the text before the loop below
        // would read past it.
        if (length == 0 || i + length > text.size()) return -1;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return -1;
        }
        i += length;
        ++glyphs;
    }
    return glyphs;
}

// Builds a row whose end is its start plus the given seconds. For kNotEnded the seconds are
// ignored and endedAt stays 0.
RunRow RunOf(std::int64_t startedAt, const std::string& node, const std::string& caller,
             RunEnding ending, std::int64_t seconds, int won, int lost) {
    RunRow row;
    row.startedAt = startedAt;
    // Deliberately not a date: the expected printouts show times worked out from startedAt and
    // endedAt, so a printout that copied this text would fail the comparison.
    row.started = "as the door wrote it";
    row.node = node;
    row.caller = caller;
    row.city = "Springfield";
    row.dropFileKind = "DOOR32.SYS";
    row.lineKind = "telnet socket";
    row.ended = ending != RunEnding::kNotEnded;
    row.endedAt = row.ended ? startedAt + seconds : 0;
    row.endedText = "as the door wrote it";
    row.outcome.ending = ending;
    row.outcome.battlesWon = won;
    row.outcome.battlesLost = lost;
    // Error details go on error rows alone; the log prints these two as "error 53 at 2", while the
    // JSON of a won war shows 0 for both.
    if (ending == RunEnding::kError) {
        row.outcome.errorNumber = 53;
        row.outcome.errorPlace = 2;
    }
    return row;
}

class PrintoutsTest : public ::testing::Test {
  protected:
    // Inserts the rows oldest first, so their order in the log matches the order below. A failed
    // ASSERT here leaves this function but not the test that called it.
    void Fill() {
        Store store;
        ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen)
            << store.Failure();
        // 2026-01-15 14:00 UTC is 08:00 in Chicago's winter; 2026-07-04 17:30 UTC 12:30 in its
        // summer.
        for (const RunRow& row : {
                 // 754 seconds print as 12:34 (12 * 60 + 34). The rows after it bring a node and a
                 // name too wide for their columns, an escape character, quotes, a backslash,
                 // markup, a byte above 0x7f, an empty node, and a run without an end.
                 RunOf(1768485600, "1", "Jane Caller", RunEnding::kWarWon, 754, 8, 3),
                 RunOf(1783186200, "12345", "Bartholomew \x1b[2J Longname-Smythe",
                       RunEnding::kSurrendered, 7, 0, 1),
                 RunOf(1783186260, "3", "Evil \"Q\" \\ <b>&\x94\x01", RunEnding::kWarLost, 3600, 7,
                       7),
                 RunOf(1783186320, "", "Err Caller", RunEnding::kError, 65, 0, 0),
                 RunOf(1783186380, "4", "Gone Caller", RunEnding::kNotEnded, 0, 0, 0),
             }) {
            ASSERT_TRUE(store.InsertRun(row)) << store.Failure();
        }
    }

    // Lives as long as the test, because the store and PINEWOOD.CFG are opened by names relative
    // to the current folder.
    CurrentFolder folder;
};

TEST_F(PrintoutsTest, TheLogHasAHeaderAndRowsWithin80ColumnsOnTheSysopsClock) {
    Fill();
    const CommandResult log = RunMarchfield("--log", false, kChicago);
    ASSERT_EQ(log.status, 0) << log.out;
    const std::vector<std::string> lines = LinesOf(log.out);
    // Values too wide are cut and marked with ~: node 12345 becomes 123~, and a name keeps 15
    // glyphs before the mark, 16 in all. The escape character shows as an arrow, an empty node as
    // -, and so does the length of a run that never ended. Minutes don't roll over into hours, so
    // 3600 seconds are 60:00.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Started               Node Caller           Length Ending              "
                         "Won Lost",
                         "2026-01-15 08:00 CST  1    Jane Caller       12:34 war won               "
                         "8    3",
                         "2026-07-04 12:30 CDT  123~ Bartholomew \xe2\x86\x90[2~   0:07 "
                         "surrendered           0    1",
                         "2026-07-04 12:31 CDT  3    Evil \"Q\" \\ <b>&~  60:00 war lost     "
                         "         7    7",
                         "2026-07-04 12:32 CDT  -    Err Caller         1:05 error 53 at 2         "
                         "0    0",
                         "2026-07-04 12:33 CDT  4    Gone Caller           - did not end           "
                         "0    0",
                     }));
    // Counted in glyphs, since the arrow takes three bytes but one column.
    for (const std::string& line : lines) EXPECT_LE(GlyphsOf(line), 80) << line;
    // The count of runs is the newest ones, still oldest first.
    const std::vector<std::string> two = LinesOf(RunMarchfield("--log 2", false, kChicago).out);
    // The header and two rows. The newest two of the five are Err Caller and Gone Caller, so the
    // older of them comes first.
    ASSERT_EQ(two.size(), 3u);
    EXPECT_NE(two[1].find("Err Caller"), std::string::npos) << two[1];
}

TEST_F(PrintoutsTest, TheLogAndTheScoresAsJsonNameTheirFieldsAndEscapeEveryName) {
    Fill();
    // The second line is the board's name, which --scores repeats in each entry; its quotes check
    // that the board is escaped as callers' names are.
    WriteFile("PINEWOOD.CFG", "Sysop Sam\r\nPinewood \"Hollow\"\r\nunused\r\n0\r\n0\r\n");
    const CommandResult log = RunMarchfield("--log --format=json", false, kChicago);
    ASSERT_EQ(log.status, 0) << log.out;
    const std::vector<std::string> lines = LinesOf(log.out);
    // Two brackets and one line for each of the five runs, so lines[n] holds the run with id n.
    ASSERT_EQ(lines.size(), 7u) << log.out;
    EXPECT_EQ(lines.front(), "[");
    EXPECT_EQ(lines.back(), "]");
    // The times carry Chicago's winter offset, and 08:00:00 plus 754 seconds gives 08:12:34. The
    // comma belongs to the line because more runs follow.
    EXPECT_EQ(lines[1],
              "  {\"id\": 1, \"started\": \"2026-01-15T08:00:00-06:00\", \"node\": \"1\", "
              "\"caller\": \"Jane Caller\", \"city\": \"Springfield\", \"drop_file\": "
              "\"DOOR32.SYS\", \"line\": \"telnet socket\", \"ending\": \"war won\", "
              "\"ending_text\": \"war won\", \"playing\": false, \"ended\": "
              "\"2026-01-15T08:12:34-06:00\", "
              "\"seconds\": 754, \"won\": 8, \"lost\": 3, \"error_number\": 0, \"error_place\": "
              "0},");
    EXPECT_NE(lines[2].find("\"caller\": \"Bartholomew \\u001b[2J Longname-Smythe\""),
              std::string::npos)
        << lines[2];
    EXPECT_NE(
        lines[3].find("\"caller\": \"Evil \\\"Q\\\" \\\\ \\u003cb\\u003e\\u0026\xc3\xb6\\u0001\""),
        std::string::npos)
        << lines[3];
    // A run with no end has null for its end and seconds, not 0, which would read as a real
    // length.
    EXPECT_NE(
        lines[5].find("\"ending\": \"\", \"ending_text\": \"did not end\", \"playing\": false, "
                      "\"ended\": null, "
                      "\"seconds\": null"),
        std::string::npos)
        << lines[5];
    // GlyphsOf gives -1 for malformed UTF-8, so this would catch a caller's raw 0x94 passed
    // through unconverted.
    for (const std::string& line : lines) EXPECT_GE(GlyphsOf(line), 0) << line;

    const CommandResult scores = RunMarchfield("--scores --format=json", false, kChicago);
    ASSERT_EQ(scores.status, 0) << scores.out;
    // Three of the five runs are ranked: the error and the run that never ended are left out. The
    // war lost 7-7 stands above the surrender at 0-1, and the last entry has no comma.
    EXPECT_EQ(LinesOf(scores.out),
              (std::vector<std::string>{
                  "[",
                  "  {\"rank\": 1, \"name\": \"Jane Caller\", \"city\": \"Springfield\", "
                  "\"board\": \"Pinewood \\\"Hollow\\\"\", \"outcome\": \"won\", \"won\": 8, "
                  "\"lost\": 3, \"campaigns\": 1, \"date\": \"2026-01-15\"},",
                  "  {\"rank\": 2, \"name\": \"Evil \\\"Q\\\" \\\\ \\u003cb\\u003e\\u0026\xc3\xb6"
                  "\\u0001\", \"city\": \"Springfield\", \"board\": \"Pinewood \\\"Hollow\\\"\", "
                  "\"outcome\": \"lost\", \"won\": 7, \"lost\": 7, \"campaigns\": 1, \"date\": "
                  "\"2026-07-04\"},",
                  "  {\"rank\": 3, \"name\": \"Bartholomew \\u001b[2J Longname-Smythe\", "
                  "\"city\": \"Springfield\", \"board\": \"Pinewood \\\"Hollow\\\"\", "
                  "\"outcome\": \"surrendered\", \"won\": 0, \"lost\": 1, \"campaigns\": 1, "
                  "\"date\": \"2026-07-04\"}",
                  "]",
              }));
}

// The date of a campaign is the sysop's: 2026-01-16 02:00 UTC is still the 15th in Chicago.
TEST_F(PrintoutsTest, TheScoresStateTheRuleAndTheTimeWithItsZone) {
    {
        Store store;
        ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen);
        ASSERT_TRUE(
            store.InsertRun(RunOf(1768528800, "1", "Late Caller", RunEnding::kWarWon, 60, 8, 0)));
    }
    const CommandResult scores = RunMarchfield("--scores", false, kChicago);
    ASSERT_EQ(scores.status, 0);
    // The newline makes the rule end its line, with nothing printed after it.
    EXPECT_NE(scores.out.find(std::string(kRankingRule) + "\n"), std::string::npos) << scores.out;
    EXPECT_NE(scores.out.find("2026-01-15\n"), std::string::npos) << scores.out;
    const std::size_t asOf = scores.out.find(", as of ");
    ASSERT_NE(asOf, std::string::npos) << scores.out;
    // ", as of " is 8 characters, and a date and time such as "2026-01-15 08:00 " are 17 more, so
    // the zone starts at 25. Either zone is accepted because the time is that of the test's own
    // run.
    const std::string zone = scores.out.substr(asOf + 25, 4);
    EXPECT_TRUE(zone == "CST\n" || zone == "CDT\n") << scores.out;
}

TEST_F(PrintoutsTest, AnEmptyStoreSaysSo) {
    {
        Store store;
        ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen);
    }
    // These outputs are compared whole. An empty list is [] on one line, unlike the bracket lines
    // around a filled one.
    const struct {
        const char* arguments;
        const char* out;
    } cases[] = {
        {"--log", "No runs yet in the records store 'marchfield.db'.\n"},
        {"--log --format=json", "[]\n"},
        {"--scores --format=json", "[]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandResult result = RunMarchfield(c.arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
    }
    EXPECT_NE(RunMarchfield("--scores").out.find("No campaign has been finished yet."),
              std::string::npos);
}

// The title's pause, no instructions, nothing spent and the surrender at the first battle.

class SharedStoreE2eTest : public E2eTest {};

// Two folders (two boards' doors, say) keep their records in one store: the bulletins are written
// beside that store, so each door's campaign updates the one set every folder shows, and a
// folder's own bulletins are never written or left stale.
TEST_F(SharedStoreE2eTest, TwoFoldersSharingAStoreShareItsBulletins) {
    WriteDropFiles();
    // The same path goes to both doors and to the commands after them, so they share one store
    // though each -C differs.
    const std::string store = (folder / "shared" / "marchfield.db").string();
    std::filesystem::create_directories(folder / "shared");
    for (const std::string node : {"a", "b"}) {
        std::filesystem::create_directories(folder / node);
        // The first line of CALLINFO.BBS is the caller's name, which tells the two campaigns apart
        // in the bulletins.
        callerInfo[0] = node == "a" ? "ANNE" : "BERT";
        std::filesystem::copy_file(Path("PINEWOOD.CFG"), Path(node + "/PINEWOOD.CFG"));
        std::string info;
        for (const std::string& line : callerInfo) info += line + "\r\n";
        WriteFile(node + "/CALLINFO.BBS", info);
        DoorCommand command;
        command.arguments = {"-C", (folder / node).string(), "--records=" + store, "CALLINFO.BBS"};
        command.environment = {{"TZ", "America/Chicago"}};
        StartHeadless(command);
        caller.Send(kSurrenderCampaign);
        // The door has to be finished before its bulletin is read; checking inside the loop shows
        // that each campaign updated the shared set.
        ASSERT_EQ(ExitStatus(), 0) << node;
        const std::string bulletin = ReadFile("shared/marchfield.asc");
        EXPECT_NE(bulletin.find(callerInfo[0]), std::string::npos) << bulletin;
    }
    for (const char* name : {"marchfield.ans", "marchfield.asc", "marchfield.html"}) {
        EXPECT_TRUE(std::filesystem::exists(folder / "shared" / name)) << name;
        EXPECT_FALSE(std::filesystem::exists(folder / "a" / name)) << name;
        EXPECT_FALSE(std::filesystem::exists(folder / "b" / name)) << name;
    }
    // ANNE must still be listed after BERT's door has redrawn the bulletin.
    const std::string bulletin = ReadFile("shared/marchfield.asc");
    EXPECT_NE(bulletin.find("ANNE"), std::string::npos) << bulletin;
    EXPECT_NE(bulletin.find("BERT"), std::string::npos) << bulletin;
    // Both folders print the same hall of fame, and the log's start and the bulletin's time
    // are on the same clock, with its zone.
    const CommandResult fromA =
        RunMarchfield("-C " + Quoted((folder / "a").string()) + " --records=" + Quoted(store) +
                          " --scores --format=json",
                      false, kChicago);
    const CommandResult fromB =
        RunMarchfield("-C " + Quoted((folder / "b").string()) + " --records=" + Quoted(store) +
                          " --scores --format=json",
                      false, kChicago);
    // Two identical failures would also be equal, so the next check looks for a real entry.
    EXPECT_EQ(fromA.out, fromB.out);
    EXPECT_NE(fromA.out.find("\"name\": \"BERT\""), std::string::npos) << fromA.out;
    const std::vector<std::string> log =
        LinesOf(RunMarchfield("--records=" + Quoted(store) + " --log", false, kChicago).out);
    ASSERT_EQ(log.size(), 3u);
    // The date, the time and their spaces fill 17 characters; the fourth character taken is the
    // space after the zone, dropped again below.
    const std::string zone = log[2].substr(17, 4);
    EXPECT_TRUE(zone == "CST " || zone == "CDT ") << log[2];
    EXPECT_NE(bulletin.find(" " + zone.substr(0, 3) + "\r\n"), std::string::npos) << bulletin;
}

}  // namespace
}  // namespace marchfield::test
