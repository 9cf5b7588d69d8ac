// --log, --scores and --backup as a user who is not the store's: the door says in its own words
// what stands in the way (the store's path, owner and mode, and that the bulletins are what other
// users read), and reads a store it may read even where it may not write beside it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "records/RecordsSupport.h"
#include "records/Store.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

namespace fs = std::filesystem;

// The log beside the store in the current folder: empty once the last door has folded it in.
std::uintmax_t LogSize() {
    std::error_code none;
    const std::uintmax_t size = fs::file_size("marchfield.db-wal", none);
    return none ? 0 : size;
}

std::vector<std::string> FilesHere() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The command as user nobody, who owns nothing here and may write nowhere in the folder.
CommandResult AsNobody(const std::string& arguments) {
    return RunMarchfield(
        "--version >/dev/null && timeout 60 setpriv --reuid=65534 --regid=65534"
        " --clear-groups " MARCHFIELD_BINARY " " +
            arguments,
        true);
}

class ReadOnlyCommandsE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        Store store;
        ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 1000), Store::OpenResult::kOpen)
            << store.Failure();
        RunRow row;
        row.caller = "Jane Caller";
        row.started = "2026-05-01T10:00:00+00:00";
        row.startedAt = 1777629600;
        row.ended = true;
        row.endedAt = row.startedAt + 600;
        row.endedText = row.started;
        row.outcome.ending = RunEnding::kWarWon;
        row.outcome.battlesWon = 9;
        ASSERT_TRUE(store.InsertRun(row)) << store.Failure();
    }

    std::string In() const { return "-C " + Quoted(folder.path().string()) + " "; }

    CurrentFolder folder;
};

TEST_F(ReadOnlyCommandsE2eTest, AStoreOthersMayNotReadIsNamedWithItsOwnerAndMode) {
    ASSERT_EQ(LogSize(), 0u);
    const std::string refusal =
        "marchfield: records store 'marchfield.db': user nobody (65534) may not read it (owner "
        "root (0), mode 0600); other users and web servers read the bulletins "
        "(marchfield.asc, marchfield.ans and marchfield.html, mode 0644)\n";
    for (const char* command : {"--log", "--scores", "--backup=/tmp/never.db"}) {
        SCOPED_TRACE(command);
        const CommandResult result = AsNobody(In() + command);
        EXPECT_EQ(result.status, 74);
        EXPECT_EQ(result.out, refusal);
    }
    EXPECT_FALSE(fs::exists("/tmp/never.db"));
}

TEST_F(ReadOnlyCommandsE2eTest, AStoreOthersMayReadIsReadWithoutWritingBesideIt) {
    ASSERT_EQ(::chmod("marchfield.db", 0644), 0);
    const CommandResult log = AsNobody(In() + "--log");
    EXPECT_EQ(log.status, 0) << log.out;
    EXPECT_NE(log.out.find("Jane Caller"), std::string::npos) << log.out;
    const CommandResult scores = AsNobody(In() + "--scores");
    EXPECT_EQ(scores.status, 0) << scores.out;
    EXPECT_NE(scores.out.find("Jane Caller"), std::string::npos) << scores.out;
    EXPECT_EQ(LogSize(), 0u);
    EXPECT_EQ(FilesHere(), (std::vector<std::string>{"marchfield.db", "marchfield.db-shm",
                                                     "marchfield.db-wal"}));
}

// While a door has the store open its latest runs are in the log beside it: a reader who may read
// the log and the shared memory reads them too, and one who may not is told which file it is.
TEST_F(ReadOnlyCommandsE2eTest, WhileADoorHoldsTheStoreItsLogIsReadOrNamed) {
    ASSERT_EQ(::chmod("marchfield.db", 0644), 0);
    sqlite3* door = nullptr;
    ASSERT_EQ(sqlite3_open("marchfield.db", &door), SQLITE_OK);
    sqlite3_db_config(door, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(door,
                           "INSERT INTO runs (started, started_at, node, caller, city, drop_file,"
                           " line) VALUES ('2026-05-02T10:00:00+00:00', 1777716000, '2',"
                           " 'John Playing', '', 'DOOR32.SYS', 'socket')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_GT(LogSize(), 0u);
    ASSERT_EQ(::chmod("marchfield.db-shm", 0644), 0);
    ASSERT_EQ(::chmod("marchfield.db-wal", 0644), 0);
    const CommandResult log = AsNobody(In() + "--log");
    EXPECT_EQ(log.status, 0) << log.out;
    EXPECT_NE(log.out.find("John Playing"), std::string::npos) << log.out;

    ASSERT_EQ(::chmod("marchfield.db-shm", 0600), 0);
    const CommandResult hidden = AsNobody(In() + "--log");
    EXPECT_EQ(hidden.status, 74);
    EXPECT_EQ(hidden.out,
              "marchfield: records store 'marchfield.db': user nobody (65534) may not read "
              "'marchfield.db-shm' beside it (owner root (0), mode 0600), through which the doors "
              "running now share their latest runs; other users and web servers read the "
              "bulletins (marchfield.asc, marchfield.ans and marchfield.html, mode 0644)\n");
    sqlite3_close(door);
}

}  // namespace
}  // namespace marchfield::test
