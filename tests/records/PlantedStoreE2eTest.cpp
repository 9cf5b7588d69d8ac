// A door run as root on a board where another user (nobody) has planted something at the store's
// place, or where its folder is open to every user: the door keeps no records there, says why in
// one line, and the caller's bytes, the exit status and the planted files stay exactly as they
// were. A FIFO at any of the files SQLite opens beside the store holds neither the door nor the
// read-only commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "records/RecordsSupport.h"
#include "records/Store.h"
#include "records/SurrenderingDoor.h"
#include "support/DropFileFolder.h"
#include "support/E2eTest.h"
#include "support/Golden.h"

namespace marchfield::test {
namespace {

namespace fs = std::filesystem;

// The expected reasons below spell this number out, as in "user nobody (65534)", so the two must
// change together.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// A file of nobody's, as nobody would have made it.
void NobodysFile(const fs::path& path, const std::string& bytes, mode_t mode) {
    // A failed ASSERT leaves this helper alone: the failure is recorded, but the plant that called
    // it carries on.
    WriteFile(path.string(), bytes);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
    // The mode is set after the file exists because the umask cuts the mode a file is created
    // with: under 022, a wanted 0666 would come out as 0644.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// A database of nobody's with a table of their own.
void NobodysDatabase(const fs::path& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // A single table without a key or an index puts exactly one name in the schema, so anything a
    // door added would show up beside "notes".
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The database is closed before it changes hands, so SQLite is done with the file and has left
    // no journal for the later checks to trip over.
    sqlite3_close(db);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
}

// Lists the names in a database's schema in order. A file that cannot be opened or is not a
// database gives an empty list, which also fails a comparison with {"notes"}. Opening read-only
// keeps the check itself from creating a missing file.
std::vector<std::string> SchemaOf(const fs::path& path) {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, "SELECT name FROM sqlite_schema ORDER BY name",
            [](void* out, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
                // Any other value would make SQLite stop the query after this row.
                return 0;
            },
            &names, nullptr);
    }
    // SQLite can hand back a handle even when the open failed, so the close is not tied to
    // success. Closing a null handle does nothing.
    sqlite3_close(db);
    return names;
}

// One case of the test below. The plant function runs between a plain run and the run with
// records, the reason is looked for in the one extra error line, and the untouched function runs
// last, on the same folder.
struct Planted {
    // Also becomes the end of the test's name, so it must be unique and made of letters and
    // digits.
    std::string name;
    // Plants in the test's folder; the --records path the door is given.
    std::function<std::string(const fs::path&)> plant;
    // A part of the error line, not the whole: the test checks the store's path and the closing
    // words separately.
    std::string reason;
    // What must still hold of the planted files after the door's run.
    std::function<void(const fs::path&)> untouched;
};

std::vector<Planted> PlantedStores() {
    // SQLite names its side files after the database, so a door that had opened a planted file as
    // its store could have left one of these beside it. For the links, the path to check is
    // therefore the target's.
    const auto noSideFiles = [](const fs::path& target) {
        EXPECT_FALSE(fs::exists(target.string() + "-wal"));
        EXPECT_FALSE(fs::exists(target.string() + "-shm"));
        EXPECT_FALSE(fs::exists(target.string() + "-journal"));
    };
    return {
        {"LinkToNobodysEmptyFile",
         [](const fs::path& folder) {
             fs::create_directory(folder / "nobody");
             // SQLite takes an empty file for a new database, and this one is open to writing, so
             // a door that followed the link would fill it with tables. A size still 0 shows that
             // it did not.
             NobodysFile(folder / "nobody" / "empty", "", 0666);
             fs::create_symlink(folder / "nobody" / "empty", folder / "marchfield.db");
             return std::string("marchfield.db");
         },
         "'marchfield.db' is a symbolic link (not followed)",
         [=](const fs::path& folder) {
             EXPECT_EQ(fs::file_size(folder / "nobody" / "empty"), 0u);
             noSideFiles(folder / "nobody" / "empty");
         }},
        {"LinkToNobodysDatabase",
         [](const fs::path& folder) {
             fs::create_directory(folder / "nobody");
             // Here the link leads to a valid database, which would open without an error. The
             // door's own tables would then stand next to "notes" in the schema.
             NobodysDatabase(folder / "nobody" / "notes.db");
             fs::create_symlink(folder / "nobody" / "notes.db", folder / "marchfield.db");
             return std::string("marchfield.db");
         },
         "'marchfield.db' is a symbolic link (not followed)",
         [=](const fs::path& folder) {
             EXPECT_EQ(SchemaOf(folder / "nobody" / "notes.db"), std::vector<std::string>{"notes"});
             noSideFiles(folder / "nobody" / "notes.db");
         }},
        {"LinkToNoDatabase",
         [](const fs::path& folder) {
             fs::create_directory(folder / "nobody");
             NobodysFile(folder / "nobody" / "letter.txt", "Dear sysop,\n", 0644);
             fs::create_symlink(folder / "nobody" / "letter.txt", folder / "marchfield.db");
             return std::string("marchfield.db");
         },
         "'marchfield.db' is a symbolic link (not followed)",
         [=](const fs::path& folder) {
             EXPECT_EQ(ReadWholeFile((folder / "nobody" / "letter.txt").string()), "Dear sysop,\n");
             noSideFiles(folder / "nobody" / "letter.txt");
         }},
        {"NobodysFileOfMode0666",
         [](const fs::path& folder) {
             // No link is involved in this case: the owner alone is the ground for refusing, even
             // though root could write to the file.
             NobodysFile(folder / "marchfield.db", "", 0666);
             return std::string("marchfield.db");
         },
         "'marchfield.db' belongs to user nobody (65534)",
         [=](const fs::path& folder) {
             EXPECT_EQ(fs::file_size(folder / "marchfield.db"), 0u);
             noSideFiles(folder / "marchfield.db");
         }},
        {"NobodysLogBesideTheStore",
         [](const fs::path& folder) {
             NobodysFile(folder / "marchfield.db-wal", "", 0666);
             return std::string("marchfield.db");
         },
         "'marchfield.db-wal' belongs to user nobody (65534)",
         [=](const fs::path& folder) {
             EXPECT_EQ(fs::file_size(folder / "marchfield.db-wal"), 0u);
             // The log is refused before the store is made, so a run that gives up must not leave
             // a new database beside it.
             EXPECT_FALSE(fs::exists(folder / "marchfield.db"));
         }},
        {"AStoreWithATriggerThatNeverEnds",
         [](const fs::path& folder) {
             const std::string path = (folder / "marchfield.db").string();
             {
                 // The store is a real one, made by Store and closed at the end of this block, so
                 // the trigger added next is the one thing in it that is foreign.
                 Store store;
                 EXPECT_EQ(store.Open(path, Store::Mode::kWrite, 100), Store::OpenResult::kOpen)
                     << store.Failure();
             }
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             // The recursive query has no limit, so its count never finishes and an insert into
             // runs would hang. The door therefore has to find the trigger before it writes its
             // first row.
             EXPECT_EQ(sqlite3_exec(db,
                                    "CREATE TRIGGER forever AFTER INSERT ON runs BEGIN"
                                    " SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1"
                                    " UNION ALL SELECT i + 1 FROM n) SELECT i FROM n);"
                                    " END;",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK)
                 << sqlite3_errmsg(db);
             sqlite3_close(db);
             return std::string("marchfield.db");
         },
         "holds a trigger 'forever' that marchfield did not make",
         [](const fs::path& folder) {
             // The read-only command must refuse this store too. Its errors are thrown away and
             // the shell echoes the status, so the single line "74" shows both that status and
             // that no log was printed.
             EXPECT_EQ(LinesOf(RunMarchfield("-C " + Quoted(folder.string()) +
                                             " --log 2>/dev/null; echo $?")
                                   .out),
                       std::vector<std::string>{"74"});
         }},
        {"AFolderEveryUserMayWrite",
         [](const fs::path& folder) {
             // The umask applies to a new folder, so the chmod that follows makes it exactly 0777
             // without a sticky bit. In such a folder any user can rename or delete another's
             // files, which is why the door refuses it before anything is planted.
             fs::create_directory(folder / "shared");
             ::chmod((folder / "shared").c_str(), 0777);
             return std::string("shared/marchfield.db");
         },
         "every user may write to folder 'shared' and it has no sticky bit",
         [](const fs::path& folder) { EXPECT_TRUE(fs::is_empty(folder / "shared")); }},
    };
}

// GoogleTest finds this by the namespace of Planted and uses it in its messages. Without it a case
// would be printed as raw bytes.
void PrintTo(const Planted& planted, std::ostream* out) {
    *out << planted.name;
}

class PlantedStoreE2eTest : public SurrenderingDoorE2eTest,
                            public ::testing::WithParamInterface<Planted> {
  protected:
    void SetUp() override {
        // Giving files to another user takes root. A skip in SetUp returns at once and keeps the
        // test's body from running.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
        WriteDropFiles();
    }
};

// Plays the same door twice, first with records turned off as the measure and then against the
// planted store, and compares the caller's bytes, the exit status and the error lines.
TEST_P(PlantedStoreE2eTest, TheDoorKeepsNoRecordsThereAndSaysWhy) {
    int plainStatus = -1;
    const std::string plain = Play({"--no-records"}, "plain.txt", plainStatus);
    ASSERT_EQ(plainStatus, 0);
    // Guards the comparison below: two runs that both broke off early could otherwise match.
    ASSERT_NE(plain.find("Reloads"), std::string::npos) << plain;

    const std::string store = GetParam().plant(folder);
    int status = -1;
    const std::string bytes = Play({"--records=" + store}, "planted.txt", status);
    EXPECT_EQ(status, plainStatus);
    EXPECT_EQ(FirstDifference(bytes, plain), "");
    const std::vector<std::string> plainErrors = LinesOf(ReadFile("plain.txt"));
    const std::vector<std::string> errors = LinesOf(ReadFile("planted.txt"));
    // Exactly one line more than the plain run wrote: 3 if that wrote 2. It is an ASSERT because
    // errors.back() below needs at least one line.
    ASSERT_EQ(errors.size(), plainErrors.size() + 1) << ReadFile("planted.txt");
    const std::string& line = errors.back();
    // Searching backwards from position 0 can match at the very start alone, so this tests how the
    // line begins.
    EXPECT_EQ(line.rfind("marchfield: records store '" + store + "': ", 0), 0u) << line;
    EXPECT_NE(line.find(GetParam().reason), std::string::npos) << line;
    EXPECT_NE(line.find("; the run went on without records"), std::string::npos) << line;
    GetParam().untouched(folder);
    // Without records there is nothing to draw a bulletin from, so none may be written.
    EXPECT_FALSE(fs::exists(Path("marchfield.asc")));
}

// PlantedStores() runs when the tests are registered, but it just builds functions. Nothing is
// planted until a test calls its own, and the names end like "/LinkToNobodysDatabase".
INSTANTIATE_TEST_SUITE_P(Planted, PlantedStoreE2eTest, ::testing::ValuesIn(PlantedStores()),
                         [](const auto& info) { return info.param.name; });

// A FIFO at each file SQLite opens beside the store, nobody ever writing to it: the door plays
// and ends, --log and --scores end, each within the bound a regression would run into.
class SideFileFifoE2eTest : public E2eTest, public ::testing::WithParamInterface<std::string> {
  protected:
    SideFileFifoE2eTest() { WriteDropFiles(); }
};

TEST_P(SideFileFifoE2eTest, HoldsNothingUp) {
    const std::string store = Path("marchfield.db").string();
    {
        // The store is made and closed first, so the door and the printouts meet an existing
        // database with one odd file beside it.
        Store made;
        ASSERT_EQ(made.Open(store, Store::Mode::kWrite, 100), Store::OpenResult::kOpen)
            << made.Failure();
    }
    // The log and its shared memory are kept beside the store between runs; a FIFO takes the
    // place of the one this case is about.
    fs::remove(store + GetParam());
    const std::string side = "marchfield.db" + GetParam();
    // mkfifo fails if the name is taken, hence the removal above, which does nothing when that
    // side file was not there. Opening a FIFO to read normally waits for a writer, and none ever
    // comes.
    ASSERT_EQ(::mkfifo(Path(side).c_str(), 0600), 0);

    DoorCommand command;
    command.arguments = {"CALLINFO.BBS"};
    // Standard error goes to a file of its own, so the refusal can be read apart from what the
    // caller receives.
    command.descriptors = {{2, OpenForWriting("stderr.txt")}};
    StartHeadless(command);
    caller.Send(kSurrenderCampaign);
    EXPECT_EQ(ExitStatus(), 0);
    const std::string errors = ReadFile("stderr.txt");
    EXPECT_NE(errors.find("marchfield: records store 'marchfield.db': '" + side +
                          "' is a FIFO, not a regular file"),
              std::string::npos)
        << errors;

    for (const char* printout : {"--log", "--scores"}) {
        SCOPED_TRACE(printout);
        // Errors are merged into the output so that a refusal can be found there, and the echoed
        // status is the last line, whatever was printed before it.
        const CommandResult result = RunMarchfield(
            "-C " + Quoted(folder.string()) + " " + printout + " 2>&1; echo status $?", false);
        const std::vector<std::string> lines = LinesOf(result.out);
        ASSERT_FALSE(lines.empty());
        // timeout's 124 would be a read held by the FIFO; a refusal names it.
        EXPECT_TRUE(
            lines.back() == "status 0" ||
            (lines.back() == "status 74" &&
             result.out.find("'" + side + "' is a FIFO, not a regular file") != std::string::npos))
            << result.out;
    }
    // The FIFO must still be there, neither deleted nor replaced by a regular file.
    EXPECT_EQ(fs::status(Path(side)).type(), fs::file_type::fifo);
}

// Test names may not hold a hyphen, so the first character is dropped: "-wal" runs as "wal".
INSTANTIATE_TEST_SUITE_P(SideFiles, SideFileFifoE2eTest,
                         ::testing::Values("-journal", "-wal", "-shm"),
                         [](const auto& info) { return info.param.substr(1); });

}  // namespace
}  // namespace marchfield::test
