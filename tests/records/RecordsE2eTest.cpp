// The records with the real binary: a store that fails in each way a sysop's machine can make it
// fail costs one line on standard error and nothing else, and thirty doors ending at once leave
// thirty complete rows and whole bulletins.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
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

// The title's pause, no instructions, nothing spent and the surrender at the first battle: a
// campaign finished without a random figure in the caller's stream.

struct StoreFailure {
    std::string name;
    // Makes the failure in the folder; the --records path it gives.
    std::function<std::string(const std::filesystem::path&)> arrange;
    std::string reason;
};

// Holds a write lock on a store for as long as it lives.
struct HeldLock {
    sqlite3* db = nullptr;
    ~HeldLock() {
        if (db != nullptr) sqlite3_close(db);
    }
};
std::unique_ptr<HeldLock> heldLock;

void PrintTo(const StoreFailure& failure, std::ostream* out) {
    *out << failure.name;
}

std::vector<StoreFailure> Failures() {
    return {
        {"FolderThatDoesNotExist", [](const auto&) { return std::string("gone/marchfield.db"); },
         "No such file or directory"},
        {"StoreIsAFolder",
         [](const auto& folder) {
             std::filesystem::create_directory(folder / "store.db");
             return std::string("store.db");
         },
         "not a regular file"},
        {"StoreIsAFifo",
         [](const auto& folder) {
             ::mkfifo((folder / "store.db").c_str(), 0600);
             return std::string("store.db");
         },
         "not a regular file"},
        {"StoreIsALinkToADevice",
         [](const auto& folder) {
             std::filesystem::create_symlink("/dev/null", folder / "store.db");
             return std::string("store.db");
         },
         "not a regular file"},
        {"NotADatabase",
         [](const auto& folder) {
             WriteFile((folder / "store.db").string(), std::string(8192, 'z'));
             return std::string("store.db");
         },
         "not a database"},
        {"CorruptDatabase",
         [](const auto& folder) {
             const std::string path = (folder / "store.db").string();
             Store store;
             store.Open(path, Store::Mode::kWrite, 100);
             store.Close();
             // The schema folded into the file, then every page after the header overwritten.
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
             std::filesystem::remove(path + "-wal");
             std::filesystem::remove(path + "-shm");
             std::string bytes = ReadWholeFile(path);
             for (std::size_t i = 100; i < bytes.size(); ++i) bytes[i] = '\x5a';
             WriteFile(path, bytes);
             return std::string("store.db");
         },
         "malformed"},
        {"LockedPastTheTimeOut",
         [](const auto& folder) {
             const std::string path = (folder / "store.db").string();
             Store store;
             store.Open(path, Store::Mode::kWrite, 100);
             store.Close();
             heldLock = std::make_unique<HeldLock>();
             sqlite3_open(path.c_str(), &heldLock->db);
             sqlite3_exec(heldLock->db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
             return std::string("store.db");
         },
         "database is locked"},
    };
}

class StoreFailureE2eTest : public SurrenderingDoorE2eTest,
                            public ::testing::WithParamInterface<StoreFailure> {
  protected:
    StoreFailureE2eTest() { WriteDropFiles(); }
    ~StoreFailureE2eTest() override { heldLock.reset(); }
};

TEST_P(StoreFailureE2eTest, CostsOneLineOnStandardErrorAndNothingElse) {
    int plainStatus = -1;
    const std::string plain = Play({"--no-records"}, "plain.txt", plainStatus);
    ASSERT_EQ(plainStatus, 0);
    ASSERT_NE(plain.find("Reloads"), std::string::npos) << plain;

    const std::string store = GetParam().arrange(folder);
    int status = -1;
    const std::string bytes = Play({"--records=" + store}, "failing.txt", status);
    EXPECT_EQ(status, plainStatus);
    EXPECT_EQ(FirstDifference(bytes, plain), "");
    const std::vector<std::string> plainErrors = LinesOf(ReadFile("plain.txt"));
    const std::vector<std::string> errors = LinesOf(ReadFile("failing.txt"));
    ASSERT_EQ(errors.size(), plainErrors.size() + 1) << ReadFile("failing.txt");
    const std::string& line = errors.back();
    EXPECT_EQ(line.rfind("marchfield: records store '" + store + "': ", 0), 0u) << line;
    EXPECT_NE(line.find(GetParam().reason), std::string::npos) << line;
    EXPECT_FALSE(std::filesystem::exists(Path("PINEWOOD.ERR")));
    EXPECT_FALSE(std::filesystem::exists(Path("marchfield.asc")));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreFailureE2eTest, ::testing::ValuesIn(Failures()),
                         [](const auto& info) { return info.param.name; });

// Thirty callers, each on a pseudo-terminal of their own, finish their campaigns at the same
// moment: every row is complete, no door saw the store locked, and the bulletins written last
// list the hall of fame as the store holds it once all are in.
// Node `node`'s door as a board starts it, for `caller` on its pseudo-terminal, in a folder
// nodeN of its own with its standard error in nodeN/stderr.txt; -1 when it cannot be started.
pid_t StartNodeDoor(int node, PtyPeer& caller) {
    const std::string dir = "node" + std::to_string(node);
    std::filesystem::create_directory(dir);
    std::array<std::string, 30> info = AdmittedCaller();
    info[0] = "Caller " + std::to_string(node);
    info[5] = "MONO";
    info[28] = caller.SlavePath();
    WriteFile(dir + "/CALLINFO.BBS", JoinLines(info));
    const std::string errors = dir + "/stderr.txt";
    const std::string dropFile = dir + "/CALLINFO.BBS";
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        ::execl(MARCHFIELD_BINARY, MARCHFIELD_BINARY, dropFile.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

TEST(ManyNodesE2eTest, ThirtyDoorsEndingAtOnceLeaveThirtyRowsAndWholeBulletins) {
    constexpr int kDoors = 30;
    CurrentFolder folder;
    WriteFile("PINEWOOD.CFG", "Sysop Sam\r\nPinewood Hollow\r\nunused\r\n0\r\n0\r\n");
    std::vector<std::unique_ptr<PtyPeer>> callers;
    std::vector<pid_t> doors;
    for (int node = 1; node <= kDoors; ++node) {
        callers.push_back(std::make_unique<PtyPeer>());
        const pid_t child = StartNodeDoor(node, *callers.back());
        ASSERT_GE(child, 0);
        doors.push_back(child);
    }
    // Odd nodes win the first battle; every caller stops at the strategy question.
    for (int i = 0; i < kDoors; ++i) {
        callers[i]->Send("\rN\r\r");
        callers[i]->Send(i % 2 == 0 ? "32400\r0\r48600\r0.01\r\r\r\r0\r0\r0\r" : "0\r0\r0\r");
    }
    for (int i = 0; i < kDoors; ++i) {
        const std::string prompt = i % 2 == 0 ? "THE BATTLE OF SHILOH" : "THE BATTLE OF BULL RUN";
        ASSERT_TRUE(callers[i]->WaitFor(prompt)) << i;
        ASSERT_TRUE(callers[i]->WaitFor("strategy General ?")) << i;
    }
    for (int i = 0; i < kDoors; ++i) callers[i]->Send("5\r");
    for (int i = 0; i < kDoors; ++i) {
        int status = -1;
        const bool ended = WaitUntil([&] {
            callers[i]->Received();
            return ::waitpid(doors[i], &status, WNOHANG) == doors[i];
        });
        if (!ended) ::kill(doors[i], SIGKILL), ::waitpid(doors[i], &status, 0);
        EXPECT_TRUE(ended) << i;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
        const std::string errors = ReadWholeFile("node" + std::to_string(i + 1) + "/stderr.txt");
        EXPECT_EQ(errors.find("locked"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("records store"), std::string::npos) << errors;
    }

    const std::vector<std::string> log = LogOf(".");
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kDoors));
    int won = 0;
    for (const std::string& line : log) {
        EXPECT_NE(line.find("surrendered"), std::string::npos) << line;
        if (line.find(Logged("surrendered", 1, 0)) != std::string::npos) ++won;
    }
    EXPECT_EQ(won, kDoors / 2);

    // The bulletin is whole and agrees with the store now that every door is done.
    const std::string scores = RunMarchfield("--scores").out;
    std::vector<std::string> fromStore, fromBulletin;
    for (const std::string& line : LinesOf(scores)) {
        if (line.find("Surrendered") != std::string::npos) fromStore.push_back(line);
    }
    std::string bulletin = ReadWholeFile("marchfield.asc");
    std::erase(bulletin, '\r');
    for (const std::string& line : LinesOf(bulletin)) {
        if (line.find("Surrendered") != std::string::npos) fromBulletin.push_back(line);
    }
    ASSERT_EQ(fromStore.size(), 20u);
    EXPECT_EQ(fromBulletin, fromStore);
    for (int rank = 0; rank < kDoors / 2; ++rank) {
        EXPECT_NE(fromStore[rank].find("Surrendered   1    0"), std::string::npos)
            << fromStore[rank];
    }
    const std::string page = ReadWholeFile("marchfield.html");
    EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

// Sixty callers finish at the same moment on a board whose store holds a hundred thousand runs:
// every door keeps its ending (none sees the store locked), and the bulletins left once all are
// done are the hall of fame as the store holds it, not one drawn before a later door's end.
TEST(ManyNodesE2eTest, SixtyDoorsEndingAtOnceOnABoardSizedStoreKeepEveryEnding) {
    constexpr int kDoors = 60;
    constexpr int kOldRuns = 100000;
    CurrentFolder folder;
    WriteFile("PINEWOOD.CFG", "Sysop Sam\r\nPinewood Hollow\r\nunused\r\n0\r\n0\r\n");
    ASSERT_TRUE(MakeBoardStore("marchfield.db", kOldRuns, 5000));
    std::vector<std::unique_ptr<PtyPeer>> callers;
    std::vector<pid_t> doors;
    for (int node = 1; node <= kDoors; ++node) {
        callers.push_back(std::make_unique<PtyPeer>());
        const pid_t child = StartNodeDoor(node, *callers.back());
        ASSERT_GE(child, 0);
        doors.push_back(child);
    }
    for (int i = 0; i < kDoors; ++i) callers[i]->Send("\rN\r\r0\r0\r0\r");
    for (int i = 0; i < kDoors; ++i) {
        ASSERT_TRUE(callers[i]->WaitFor("strategy General ?")) << i;
    }
    for (int i = 0; i < kDoors; ++i) callers[i]->Send("5\r");
    for (int i = 0; i < kDoors; ++i) {
        int status = -1;
        const bool ended = WaitUntil(
            [&] {
                callers[i]->Received();
                return ::waitpid(doors[i], &status, WNOHANG) == doors[i];
            },
            std::chrono::seconds(120));
        if (!ended) ::kill(doors[i], SIGKILL), ::waitpid(doors[i], &status, 0);
        EXPECT_TRUE(ended) << i;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
        const std::string errors = ReadWholeFile("node" + std::to_string(i + 1) + "/stderr.txt");
        EXPECT_EQ(errors.find("records store"), std::string::npos) << errors;
    }

    const std::vector<std::string> log = LogOf(".", kDoors);
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kDoors));
    std::vector<std::string> names;
    for (const std::string& line : log) {
        EXPECT_NE(line.find("surrendered"), std::string::npos) << line;
        const std::size_t at = line.find("Caller ");
        ASSERT_NE(at, std::string::npos) << line;
        names.push_back(line.substr(at, line.find("  ", at) - at));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());

    const auto ranked = [](std::string text) {
        std::erase(text, '\r');
        std::vector<std::string> rows;
        for (const std::string& line : LinesOf(text)) {
            if (line.find("Surrendered") != std::string::npos) rows.push_back(line);
        }
        return rows;
    };
    const std::vector<std::string> fromStore = ranked(RunMarchfield("--scores").out);
    ASSERT_EQ(fromStore.size(), 20u);
    EXPECT_NE(fromStore.back().find("Caller "), std::string::npos) << fromStore.back();
    EXPECT_EQ(ranked(ReadWholeFile("marchfield.asc")), fromStore);
}

}  // namespace
}  // namespace marchfield::test
