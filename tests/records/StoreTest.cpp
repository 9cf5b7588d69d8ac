// The store itself, a real SQLite file in the test's folder: what it opens and refuses, the
// migration from the first schema, and the hall of fame's ranking and grouping.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "records/LocalClock.h"
#include "records/RecordsSupport.h"
#include "records/Store.h"
#include "records/StoreRecords.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

// Drives the store through its own interface, through the records object the door uses and through
// the real binary's read-only commands, and checks the outcome against SQLite opened directly.
// Most tests open a store for writing, insert rows made by one helper and read them back as a
// ranking or a log. Where the binary reads a store the test has filled, the writing store goes out
// of scope first. The ranking is checked twice: against a short list worked out by hand, and
// against a plain SQL query over many stores of random rows.
class StoreTest : public ::testing::Test {
  protected:
    // Makes a row with an end, whatever the ending: a caller who hung up gets one too. The run
    // lasts 600 seconds by the numeric times, while the text of the end repeats that of the start.
    RunRow Finished(const std::string& caller, RunEnding ending, int won, int lost,
                    std::int64_t startedAt) {
        RunRow row;
        row.caller = caller;
        row.city = "RICHMOND, VA";
        row.startedAt = startedAt;
        // The date text is only a stand-alone label with a single-digit day, not the calendar date
        // of startedAt: 100 % 9 + 1 is 2, so a start of 100 reads 2026-05-02. Starts nine apart
        // share a date.
        row.started = "2026-05-0" + std::to_string(startedAt % 9 + 1) + "T10:00:00+00:00";
        row.ended = true;
        row.endedAt = startedAt + 600;
        row.endedText = row.started;
        row.outcome.ending = ending;
        row.outcome.battlesWon = won;
        row.outcome.battlesLost = lost;
        return row;
    }

    CurrentFolder folder;
};

TEST_F(StoreTest, AStoreIsMadePrivateAndInWriteAheadLogging) {
    Store store;
    ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen)
        << store.Failure();
    struct stat status {};
    ASSERT_EQ(::stat("marchfield.db", &status), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions: read
    // and write for the owner, nothing for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Write-ahead logging is recorded in the database file itself, so a second connection that
    // never asked for it still reports it. Asking through a connection of the test's own shows
    // what the file says, not what the store believes.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("marchfield.db", &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // The text belongs to the statement and is gone once it is finalized, so it is compared before
    // that.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

// A path that is no regular file is never opened, for writing or for reading; a missing store
// is made only for writing.
TEST_F(StoreTest, OnlyARegularFileIsOpened) {
    std::filesystem::create_directory("folder.db");
    ASSERT_EQ(::mkfifo("fifo.db", 0600), 0);
    std::filesystem::create_symlink("/dev/null", "device.db");
    WriteFile("text.db", "this is not a database, only a sysop's note\n");
    // What each mode must answer for a path, and the words the writer's failure must contain. The
    // two modes differ for one path only: with the folder gone, a writer fails because it cannot
    // make the file, while a reader just finds no store.
    struct Case {
        std::string path;
        Store::OpenResult write, read;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"folder.db", Store::OpenResult::kFailed, Store::OpenResult::kFailed, "not a regular file"},
        {"fifo.db", Store::OpenResult::kFailed, Store::OpenResult::kFailed, "not a regular file"},
        {"device.db", Store::OpenResult::kFailed, Store::OpenResult::kFailed, "not a regular file"},
        {"gone/marchfield.db", Store::OpenResult::kFailed, Store::OpenResult::kMissing,
         "No such file or directory"},
        {"text.db", Store::OpenResult::kFailed, Store::OpenResult::kFailed, "not a database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Store writer;
        EXPECT_EQ(writer.Open(c.path, Store::Mode::kWrite, 100), c.write);
        // The message has to name the path as it was given, so that a sysop can tell which store
        // is meant, and then the reason.
        EXPECT_NE(writer.Failure().find("records store '" + c.path + "'"), std::string::npos)
            << writer.Failure();
        EXPECT_NE(writer.Failure().find(c.reason), std::string::npos) << writer.Failure();
        Store reader;
        EXPECT_EQ(reader.Open(c.path, Store::Mode::kReadOnly, 100), c.read);
    }
    // A failed open must change nothing on disk: no folder is made to hold the store, and a file
    // that is not a database keeps its bytes.
    EXPECT_FALSE(std::filesystem::exists("gone"));
    EXPECT_EQ(ReadWholeFile("text.db"), "this is not a database, only a sysop's note\n");
}

// A store of the first schema, as the first doors made it, is brought up to date on open and
// keeps its rows; its callers are grouped by the new key.
TEST_F(StoreTest, AFirstVersionStoreIsMigratedWithItsRows) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("marchfield.db", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE runs ("
                           " id INTEGER PRIMARY KEY,"
                           " started TEXT NOT NULL, started_at INTEGER NOT NULL,"
                           " node TEXT NOT NULL, caller BLOB NOT NULL, city BLOB NOT NULL,"
                           " drop_file TEXT NOT NULL, line TEXT NOT NULL,"
                           " ended TEXT, ended_at INTEGER, ending TEXT,"
                           " error_number INTEGER NOT NULL DEFAULT 0,"
                           " error_place INTEGER NOT NULL DEFAULT 0,"
                           " battles_won INTEGER NOT NULL DEFAULT 0,"
                           " battles_lost INTEGER NOT NULL DEFAULT 0);"
                           "INSERT INTO runs VALUES (1, '2025-01-02T10:00:00+01:00', 1735808400,"
                           " '1', CAST('Jane Caller' AS BLOB), CAST('Springfield' AS BLOB),"
                           " 'DOOR32.SYS', 'socket', '2025-01-02T10:20:00+01:00', 1735809600,"
                           " 'war won', 0, 0, 8, 3);"
                           "INSERT INTO runs VALUES (2, '2025-01-03T10:00:00+01:00', 1735894800,"
                           " '2', CAST('  JANE CALLER ' AS BLOB), CAST('Springfield' AS BLOB),"
                           " 'DOOR32.SYS', 'socket', NULL, NULL, NULL, 0, 0, 2, 1);"
                           "PRAGMA user_version = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // Read-only use leaves an old store as it is, and says why it cannot show it.
    const CommandResult before = RunMarchfield("--log", true);
    EXPECT_EQ(before.status, kStoreUnreadable);
    EXPECT_NE(before.out.find("schema 1"), std::string::npos) << before.out;

    {
        Store store;
        ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen)
            << store.Failure();
        const std::optional<std::int64_t> id =
            store.InsertRun(Finished("jane caller", RunEnding::kWarLost, 3, 5, 1735981200));
        ASSERT_TRUE(id) << store.Failure();
        EXPECT_EQ(*id, 3);
        const auto fame = store.HallOfFame(20);
        ASSERT_TRUE(fame);
        ASSERT_EQ(fame->size(), 1u);
        EXPECT_EQ((*fame)[0].caller, "Jane Caller");
        EXPECT_EQ((*fame)[0].campaigns, 2);
        EXPECT_EQ((*fame)[0].date, "2025-01-02");
    }
    const std::vector<std::string> log = LogOf(".");
    ASSERT_EQ(log.size(), 3u);
    std::string start = LocalMinute(1735808400);
    start.resize(21, ' ');
    EXPECT_EQ(log[0], start + " 1    Jane Caller       20:00 " + Logged("war won", 8, 3));
    EXPECT_NE(log[1].find("   JANE CALLER   "), std::string::npos) << log[1];
    EXPECT_NE(log[1].find("did not end"), std::string::npos) << log[1];
}

// The war won first, then more battles won, then a war fought out, then fewer lost, then the
// earlier start; each caller once, told apart without regard to letter case or surrounding blanks.
TEST_F(StoreTest, TheHallOfFameRanksEachCallersBestCampaign) {
    Store store;
    ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen);
    // Each row settles one rule. Fewer Losses (8 to 1) beats the two 8 to 2 winners, and of those
    // the start at 200 beats 300. Winner Late's lost war at 50 is earlier but no better, so it
    // only raises the count to 2. Hung Up Hero has 12 battles won and is still left out, because a
    // hang-up does not finish a campaign.
    const std::vector<RunRow> rows = {
        Finished("Lost Big", RunEnding::kWarLost, 7, 7, 100),
        Finished("Winner Late", RunEnding::kWarWon, 8, 2, 300),
        Finished("Winner Early", RunEnding::kWarWon, 8, 2, 200),
        Finished("Fewer Losses", RunEnding::kWarWon, 8, 1, 400),
        Finished("Quitter", RunEnding::kSurrendered, 1, 0, 500),
        Finished("  winner LATE\t", RunEnding::kWarLost, 2, 9, 50),
        Finished("Hung Up Hero", RunEnding::kHungUp, 12, 0, 10),
        Finished("Lost Big", RunEnding::kSurrendered, 0, 0, 600),
    };
    for (const RunRow& row : rows) ASSERT_TRUE(store.InsertRun(row)) << store.Failure();

    const auto fame = store.HallOfFame(20);
    ASSERT_TRUE(fame) << store.Failure();
    std::vector<std::string> order;
    for (const FameEntry& entry : *fame) {
        order.push_back(entry.caller + " " + std::to_string(entry.campaigns));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Fewer Losses 1", "Winner Early 1", "Winner Late 2",
                                               "Lost Big 2", "Quitter 1"}));
    // The limit counts callers after grouping, so two of the five remain.
    const auto top = store.HallOfFame(2);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->size(), 2u);
}

// The ranking as one query states it, the slow way: each caller's best finished campaign by window,
// and the bests in order.
std::vector<std::string> RankedBySql(const std::string& path, int top) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT caller, city, ending, battles_won, battles_lost,"
        " date(started_at, 'unixepoch', 'localtime'), campaigns"
        " FROM (SELECT *, ROW_NUMBER() OVER (PARTITION BY caller_key ORDER BY"
        "   ending = 'war won' DESC, battles_won DESC, ending = 'surrendered' ASC, battles_lost "
        "ASC,"
        "   started_at ASC, id ASC)"
        "   AS place, COUNT(*) OVER (PARTITION BY caller_key) AS campaigns"
        "  FROM runs WHERE ending IN ('war won', 'war lost', 'surrendered'))"
        " WHERE place = 1 ORDER BY"
        "  ending = 'war won' DESC, battles_won DESC, ending = 'surrendered' ASC, battles_lost ASC,"
        "  started_at ASC, id ASC"
        " LIMIT ?1",
        -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, top);
    std::vector<std::string> ranked;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string line;
        for (int column = 0; column < 7; ++column) {
            line += reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            line += '|';
        }
        ranked.push_back(line);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ranked;
}

// Stores of many callers told apart only by case and blanks, ties on every figure, unfinished and
// unended runs: the hall of fame ranks them all as the query does.
TEST_F(StoreTest, TheHallOfFameAgreesWithTheRankingQueryOnManyStores) {
    // A fixed seed draws the same sequence of numbers on each run, so a store that fails can be
    // made again.
    std::mt19937 chance(7);
    const auto pick = [&chance](int count) { return static_cast<int>(chance() % count); };
    const RunEnding endings[] = {RunEnding::kWarWon, RunEnding::kWarLost, RunEnding::kSurrendered,
                                 RunEnding::kHungUp, RunEnding::kError};
    // Eight spellings but five callers: Ann, Bob and Cy each appear in two forms that differ only
    // in case or blanks.
    const char* names[] = {"Ann", "ann ", "Bob", "BOB", "Cy", " cy\t", "Dee", "Eve"};
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("store " + std::to_string(round));
        const std::string path = "store" + std::to_string(round) + ".db";
        // The limit goes round with the store: 3 cuts the list short, 20 is more than the five
        // callers can fill, and 0 must give an empty list.
        const int top = round % 3 == 0 ? 3 : round % 3 == 1 ? 20 : 0;
        Store store;
        ASSERT_EQ(store.Open(path, Store::Mode::kWrite, 3000), Store::OpenResult::kOpen);
        for (int run = 0; run < 60; ++run) {
            // The ranges are kept tiny so that ties are common: 0 to 3 won, 0 to 2 lost and five
            // possible starts, shared by 60 runs.
            RunRow row =
                Finished(names[pick(8)], endings[pick(5)], pick(4), pick(3), 100 + pick(5));
            // The city plays no part in the ranking. It tells tied runs apart, so picking the
            // wrong one of two equal campaigns shows up in the comparison.
            row.city = "City " + std::to_string(pick(100));
            // About one run in seven is left without an end, whatever ending it drew.
            row.ended = pick(7) != 0;
            ASSERT_TRUE(store.InsertRun(row)) << store.Failure();
        }
        const auto fame = store.HallOfFame(top);
        ASSERT_TRUE(fame) << store.Failure();
        std::vector<std::string> ranked;
        for (const FameEntry& entry : *fame) {
            ranked.push_back(entry.caller + "|" + entry.city + "|" + EndingCode(entry.best.ending) +
                             "|" + std::to_string(entry.best.battlesWon) + "|" +
                             std::to_string(entry.best.battlesLost) + "|" + entry.date + "|" +
                             std::to_string(entry.campaigns) + "|");
        }
        EXPECT_EQ(ranked, RankedBySql(path, top));
        if (top == 20) {
            // Guards against two empty or nearly empty lists agreeing with each other.
            EXPECT_GE(ranked.size(), 4u);
        }
    }
}

// Doors that each open the store alone read its whole log back first: however many runs a board
// has had, the log stays a few dozen pages, and not one row is lost by folding it.
TEST_F(StoreTest, RunAfterRunTheLogStaysShortAndEveryRowStays) {
    constexpr int kRuns = 150;
    std::int64_t clock = 1'700'000'000;
    RunFacts facts;
    facts.node = "1";
    facts.caller = "Jane Caller";
    facts.city = "RICHMOND, VA";
    facts.dropFileKind = "CALLINFO.BBS";
    facts.lineKind = "device";
    RunOutcome won;
    won.ending = RunEnding::kWarWon;
    won.battlesWon = 8;
    for (int run = 0; run < kRuns; ++run) {
        StoreRecords records(RecordsSettings{}, [&clock] { return clock += 60; });
        records.Admitted(facts);
        records.Ended(facts, won);
        ASSERT_EQ(records.Failure(), "") << "run " << run;
    }
    // The last door to close the store folds the log into it: what is left beside it is empty.
    std::error_code none;
    EXPECT_EQ(std::filesystem::file_size("marchfield.db-wal", none), 0u);
    EXPECT_FALSE(none) << none.message();

    Store store;
    ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kReadOnly, 3000), Store::OpenResult::kOpen)
        << store.Failure();
    const auto runs = store.LastRuns(kRuns + 10);
    ASSERT_TRUE(runs) << store.Failure();
    ASSERT_EQ(runs->size(), static_cast<std::size_t>(kRuns));
    for (const RunRow& row : *runs) {
        EXPECT_TRUE(row.ended);
        EXPECT_EQ(row.outcome.ending, RunEnding::kWarWon);
    }
    const auto fame = store.HallOfFame(20);
    ASSERT_TRUE(fame);
    ASSERT_EQ(fame->size(), 1u);
    EXPECT_EQ(fame->front().campaigns, kRuns);
}

// Each sort and window of the hall of fame's query gets a page cache of its own: carved out whole
// up front, their pages cost a door more in memory faults than the rows do.
TEST_F(StoreTest, TheHallOfFameIsReadInLittleMemory) {
    Store store;
    ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen);
    for (int run = 0; run < 30; ++run) {
        // run % 7 gives seven different callers, the number expected in the hall of fame below.
        ASSERT_TRUE(store.InsertRun(Finished("Caller " + std::to_string(run % 7),
                                             RunEnding::kWarWon, run % 9, 1, 100 + run)));
    }
    // SQLite counts memory for the whole process, so what the open store already holds is noted
    // first and taken off later. Passing 1 resets the peak to the present use; without that, the
    // inserts' peak could be measured in place of the query's.
    const sqlite3_int64 before = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    const auto fame = store.HallOfFame(20);
    ASSERT_TRUE(fame) << store.Failure();
    EXPECT_EQ(fame->size(), 7u);
    // Passing 0 reads the peak without resetting it. The query may add less than 262,144 bytes at
    // its highest point.
    EXPECT_LT(sqlite3_memory_highwater(0) - before, 256 * 1024);
}

// The page's title comes from the board's configuration file; a FIFO put in its place (nobody
// ever writes to it) must not hold the printout up, and only the board's name is lost.
TEST_F(StoreTest, ScoresTakeTheBoardsNameOnlyFromARegularFile) {
    {
        Store store;
        ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen)
            << store.Failure();
        ASSERT_TRUE(store.InsertRun(Finished("Jane Caller", RunEnding::kWarWon, 8, 2, 1735981200)))
            << store.Failure();
    }
    // Runs the binary under timeout, which the shared helper cannot do because it puts the binary
    // first in the command. A printout that hangs is stopped after 60 seconds and shows as status
    // 124, so the test fails instead of waiting for ever.
    const auto scores = [] {
        CommandResult result;
        const std::string command =
            std::string("timeout 60 ") + MARCHFIELD_BINARY + " --scores --format=html";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return result;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            result.out.append(buffer, n);
        }
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    };
    WriteFile("PINEWOOD.CFG", "Sysop Sam\r\nPinewood Hollow\r\nunused\r\n");
    const CommandResult named = scores();
    EXPECT_EQ(named.status, 0);
    EXPECT_NE(named.out.find("<title>Pinewood Hollow"), std::string::npos) << named.out;
    EXPECT_NE(named.out.find("Jane Caller"), std::string::npos) << named.out;

    std::filesystem::remove("PINEWOOD.CFG");
    // The regular file has to be removed first, since mkfifo fails on a path that exists. A plain
    // open of a FIFO for reading waits until some process opens it for writing, and here none
    // does.
    ASSERT_EQ(mkfifo("PINEWOOD.CFG", 0600), 0);
    const CommandResult fifo = scores();
    EXPECT_EQ(fifo.status, 0) << "124 is the time-out: the FIFO held it";
    EXPECT_EQ(fifo.out.find("Pinewood Hollow"), std::string::npos) << fifo.out;
    EXPECT_NE(fifo.out.find("Jane Caller"), std::string::npos) << fifo.out;
}

// The read-only commands must tell an absent store from one that cannot be read, by exit status
// and by message, and must leave what they find as it was.
TEST(StoreCommandsTest, ScoresAndLogSayWhenThereIsNoStoreOrItCannotBeRead) {
    CurrentFolder folder;
    WriteFile("PINEWOOD.CFG", "Sysop Sam\r\nPinewood Hollow\r\nunused\r\n0\r\n0\r\n");
    for (const char* command : {"--scores", "--log", "--scores --format=html", "--log 3"}) {
        SCOPED_TRACE(command);
        const CommandResult missing = RunMarchfield(command, true);
        EXPECT_EQ(missing.status, kStoreMissing);
        // Standard error is joined to the output here, so equality also proves that the command
        // printed nothing besides this one line.
        EXPECT_EQ(missing.out, "marchfield: records store 'marchfield.db': there is no store\n");
        std::filesystem::create_directory("marchfield.db");
        const CommandResult folderStore = RunMarchfield(command, true);
        EXPECT_EQ(folderStore.status, kStoreUnreadable);
        EXPECT_EQ(folderStore.out,
                  "marchfield: records store 'marchfield.db': not a regular file\n");
        // Clears the path again so that the next command starts with no store.
        std::filesystem::remove("marchfield.db");
    }
    // A regular file of the size of a page passes the check on the kind of file and is refused
    // only when SQLite reads its header. Its bytes must be the same afterwards.
    WriteFile("marchfield.db", std::string(4096, 'x'));
    const CommandResult garbage = RunMarchfield("--scores", true);
    EXPECT_EQ(garbage.status, kStoreUnreadable);
    EXPECT_NE(garbage.out.find("not a database"), std::string::npos) << garbage.out;
    EXPECT_EQ(ReadWholeFile("marchfield.db"), std::string(4096, 'x'));
}

}  // namespace
}  // namespace marchfield::test
