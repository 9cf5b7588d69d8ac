// The store as a sysop backs it up: the file alone holds every run once the doors are done, and
// --backup copies it whole while a door plays and another holds a write open.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/RecordsSupport.h"
#include "records/SurrenderingDoor.h"
#include "support/DropFileFolder.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

namespace fs = std::filesystem;

class StoreBackupE2eTest : public E2eTest {
  protected:
    StoreBackupE2eTest() { WriteDropFiles(); }

    void PlayCampaign() {
        DoorCommand command;
        command.arguments = {"CALLINFO.BBS"};
        StartHeadless(command);
        caller.Send(kSurrenderCampaign);
        ASSERT_EQ(ExitStatus(), 0);
    }

    // The log's rows, without its header line.
    std::vector<std::string> LogOfStore(const std::string& store) {
        std::vector<std::string> lines =
            LinesOf(RunMarchfield("-C " + Quoted(folder.string()) + " --records=" + Quoted(store) +
                                  " --log 100")
                        .out);
        if (!lines.empty() && lines.front().starts_with("Started ")) lines.erase(lines.begin());
        return lines;
    }
};

TEST_F(StoreBackupE2eTest, TheStoresFileAloneHoldsEveryRunOnceTheDoorsAreDone) {
    for (int run = 0; run < 5; ++run) PlayCampaign();
    // The last door folded the log into the file: what is left beside it is empty.
    std::error_code none;
    EXPECT_EQ(fs::file_size(Path("marchfield.db-wal"), none), 0u);
    EXPECT_FALSE(none) << none.message();
    fs::create_directory(Path("copy"));
    fs::copy_file(Path("marchfield.db"), Path("copy/marchfield.db"));
    const std::vector<std::string> log = LogOfStore("copy/marchfield.db");
    ASSERT_EQ(log.size(), 5u);
    for (const std::string& line : log) EXPECT_NE(line.find("surrendered"), std::string::npos);
}

TEST_F(StoreBackupE2eTest, BackupCopiesTheStoreWholeWhileDoorsWrite) {
    PlayCampaign();
    // A door playing now, its row begun, and another process's write held open, not committed.
    DoorCommand command;
    command.arguments = {"CALLINFO.BBS"};
    StartHeadless(command);
    ASSERT_TRUE(WaitUntil([&] { return LogOfStore("marchfield.db").size() == 2; }));
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(Path("marchfield.db").c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(writer,
                     "BEGIN IMMEDIATE; INSERT INTO runs (started, started_at, node, caller,"
                     " city, drop_file, line) VALUES ('x', 0, '9', 'Uncommitted', '', '', '')",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);

    const CommandResult backup =
        RunMarchfield("-C " + Quoted(folder.string()) + " --backup=backup.db", true);
    EXPECT_EQ(backup.status, 0) << backup.out;
    EXPECT_EQ(backup.out, "");
    struct stat made {};
    ASSERT_EQ(::stat(Path("backup.db").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    const std::vector<std::string> copied = LogOfStore("backup.db");
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_NE(copied[0].find("surrendered"), std::string::npos) << copied[0];
    // The copy's row without an end is the door still running here.
    EXPECT_NE(copied[1].find("playing now"), std::string::npos) << copied[1];

    const std::string before = ReadFile("backup.db");
    const CommandResult again =
        RunMarchfield("-C " + Quoted(folder.string()) + " --backup=backup.db", true);
    EXPECT_EQ(again.status, 73);
    EXPECT_EQ(again.out,
              "marchfield: records store 'marchfield.db': no backup written to 'backup.db': it is "
              "there already (a backup goes to a new file)\n");
    EXPECT_EQ(ReadFile("backup.db"), before);

    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    caller.Send(kSurrenderCampaign);
    EXPECT_EQ(ExitStatus(), 0);
}

}  // namespace
}  // namespace marchfield::test
