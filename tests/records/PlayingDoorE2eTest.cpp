// --log tells a door still playing from one killed outright: a run without an end is "playing
// now" only while the very process that began it runs (the same number, started at the same tick
// of the same boot), and "did not end" once it is gone or another process has its number.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "records/DoorProcess.h"
#include "records/LocalClock.h"
#include "records/RecordsSupport.h"
#include "records/Store.h"
#include "support/DropFileFolder.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

class PlayingDoorE2eTest : public E2eTest {
  protected:
    std::vector<std::string> Log() { return LogOf(folder.string()); }
};

TEST_F(PlayingDoorE2eTest, ADoorPlayingNowAndOneKilledOutright) {
    WriteDropFiles();
    DoorCommand command;
    command.arguments = {"CALLINFO.BBS"};
    StartHeadless(command);
    ASSERT_TRUE(WaitUntil([&] {
        caller.Received();
        return Log().size() == 1;
    })) << caller.Received();
    // Since when, on the sysop's clock: the start's minute (or the next, should it turn meanwhile).
    std::vector<std::string> log = Log();
    const std::int64_t now = ::time(nullptr);
    EXPECT_TRUE(log[0].starts_with(LocalMinute(now)) || log[0].starts_with(LocalMinute(now - 60)))
        << log[0];
    EXPECT_NE(log[0].find("     - " + Logged("playing now", 0, 0)), std::string::npos) << log[0];
    const std::string json =
        RunMarchfield("-C " + Quoted(folder.string()) + " --log --format=json").out;
    EXPECT_NE(json.find("\"ending_text\": \"playing now\", \"playing\": true"), std::string::npos)
        << json;

    ASSERT_EQ(::kill(DoorPid(), SIGKILL), 0);
    EXPECT_EQ(ExitStatus(), 128 + SIGKILL);
    log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("     - " + Logged("did not end", 0, 0)), std::string::npos) << log[0];
}

// Rows whose door is this test's own process, as the store holds them: only the one that names
// it exactly is playing.
TEST(DoorProcessTest, OnlyTheVeryProcessThatBeganTheRunIsPlayingIt) {
    CurrentFolder folder;
    const std::optional<DoorProcess> self = ThisProcess();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_FALSE(self->boot.empty());
    const struct Case {
        const char* name;
        DoorProcess door;
        const char* logged;
    } cases[] = {
        {"this very process", *self, "playing now"},
        {"another process now under its number",
         {self->pid, self->startTicks + 1, self->boot},
         "did not end"},
        {"the same number and tick in another boot",
         {self->pid, self->startTicks, "0-0-0"},
         "did not end"},
        {"a number no process has", {0x3fffffff, self->startTicks, self->boot}, "did not end"},
        {"a row from before the store kept doors", {}, "did not end"},
    };
    {
        Store store;
        ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen);
        for (const Case& c : cases) {
            RunRow row;
            row.caller = c.name;
            row.startedAt = 1'700'000'000;
            row.door = c.door;
            ASSERT_TRUE(store.InsertRun(row)) << store.Failure();
        }
    }
    const std::vector<std::string> log = LogOf(".");
    ASSERT_EQ(log.size(), std::size(cases));
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_NE(log[i].find("- " + Logged(cases[i].logged, 0, 0)), std::string::npos) << log[i];
    }
}

}  // namespace
}  // namespace marchfield::test
