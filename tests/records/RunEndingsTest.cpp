// Every way a run ends, played on the fake platform against a real SQLite store in the test's
// folder, and the row read back through the real binary's --log.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "game/GameScript.h"
#include "records/RecordsSupport.h"
#include "records/Store.h"
#include "records/StoreRecords.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

// Plays a whole call for each way a run can end and checks the exit status, the bytes the caller
// got and the row left in the store. A table entry arranges the fake platform and supplies the
// keys; the test plays it first without records and then with them, so the first run's bytes are
// the measure for the second. Arrangements go in before Play, which writes the drop files, makes
// the door and runs it. A last test stops after the admission and checks how that row is shown.
class RunEndingsTest : public StartUpTest {
  public:
    // The cases of the table arrange the call through these.
    using StartUpTest::callerInfo;
    using StartUpTest::config;
    using StartUpTest::fake;

  protected:
    // The whole door as main runs it, with the records on or off; the exit status.
    int Play(bool recordsOn, const std::function<void()>& script) {
        WriteDropFiles();
        Door& run = MakeDoor();
        // Built even when the records are off, yet it must leave no file unless the door is given
        // it. The fixed clock puts start and end at the same second.
        StoreRecords records(RecordsSettings{}, [] { return std::int64_t{1'700'000'000}; });
        if (recordsOn) run.RunRecords = &records;
        script();
        const int status = run.Run();
        failure = records.Failure();
        return status;
    }

    std::string failure;
};

struct Ending {
    std::string name;
    std::function<void(RunEndingsTest&)> arrange;
    std::string keys;
    int status;
    std::string logged;  // the ending and the battles as --log shows them (Logged)
};

const std::string kOpening = OpeningKeys("N", false);

std::vector<Ending> Endings() {
    const auto none = [](RunEndingsTest&) {};
    return {
        {"WarWon", none, kOpening + CampaignKeys(kEightWins), 0, Logged("war won", 8, 0)},
        {"WarLost", none, kOpening + CampaignKeys(kWonAndLostInTurn), 0, Logged("war lost", 7, 7)},
        {"Surrendered", none, kOpening + BattleKeys(kFiveWinsOneLoss[0]) + kSurrenderKeys, 0,
         Logged("surrendered", 1, 0)},
        {"HungUp",
         [](RunEndingsTest& t) {
             t.fake.At(t.fake.ticks.now + 200, [&t] { t.fake.serial.carrier = false; });
         },
         kOpening, 0, Logged("caller hung up", 0, 0)},
        {"TimeUp", [](RunEndingsTest& t) { t.callerInfo[4] = "2"; }, kOpening, 0,
         Logged("time up", 0, 0)},
        {"Inactivity", none, kOpening, 0, Logged("inactivity", 0, 0)},
        {"Dumped", [](RunEndingsTest& t) { t.fake.keys.Press(key::kF10, t.fake.ticks.now + 300); },
         kOpening, 0, Logged("dumped by the sysop", 0, 0)},
        {"Error",
         [](RunEndingsTest& t) {
             t.fake.shellRunner.whileRunning = [] { throw std::runtime_error("shell broke"); };
             t.fake.keys.Press(key::kAltD, t.fake.ticks.now + 300);
         },
         kOpening, 70, Logged("error 51 at 0", 0, 0)},
        {"RefusedSecurity", [](RunEndingsTest& t) { t.config[4] = "11"; }, "", 0,
         Logged("refused: security", 0, 0)},
        {"RefusedRatio",
         [](RunEndingsTest& t) {
             t.config[3] = "1";
             t.callerInfo[24] = "1";
             t.callerInfo[25] = "5";
         },
         "", 0, Logged("refused: ratio", 0, 0)},
    };
}

TEST_F(RunEndingsTest, EachEndingLeavesItsRowAndTheCallerTheSameBytes) {
    for (const Ending& ending : Endings()) {
        SCOPED_TRACE(ending.name);
        folder.Empty();
        NewCall();
        callerInfo = AdmittedCaller();
        config = {"Sysop Sam", "Pinewood Hollow", "unused", "0", "0"};
        ending.arrange(*this);
        const int without = Play(false, [&] { fake.serial.Type(ending.keys); });
        const std::string bytesWithout = fake.serial.sent;
        ASSERT_FALSE(std::filesystem::exists("marchfield.db"));

        NewCall();
        fake.keys = FakeKeyboard();
        fake.keys.clock = &fake.ticks;
        fake.actions.clear();
        ending.arrange(*this);
        EXPECT_EQ(Play(true, [&] { fake.serial.Type(ending.keys); }), ending.status);
        EXPECT_EQ(without, ending.status);
        EXPECT_EQ(fake.serial.sent, bytesWithout);
        EXPECT_EQ(failure, "");

        const std::vector<std::string> log = LogOf(folder.path());
        ASSERT_EQ(log.size(), 1u);
        // The fake's clock stands still: every run lasts no time at all.
        EXPECT_NE(log[0].find("JANE CALLER        0:00 " + ending.logged), std::string::npos)
            << log[0];
        const bool finished = ending.name.starts_with("War") || ending.name == "Surrendered";
        EXPECT_EQ(std::filesystem::exists("marchfield.asc"), finished);
    }
}

// The admission's row alone, its end not yet written: the run shows as playing now while the
// process that began it runs (the end-to-end test kills a door for "did not end").
TEST_F(RunEndingsTest, ARunWithoutAnEndShowsAsPlayingWhileItsProcessRuns) {
    WriteDropFiles();
    {
        StoreRecords records(RecordsSettings{});
        RunFacts facts;
        facts.caller = "JANE CALLER";
        facts.lineKind = "socket";
        facts.node = "7";
        records.Admitted(facts);
    }
    const std::vector<std::string> log = LogOf(folder.path());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" 7    JANE CALLER           - " + Logged("playing now", 0, 0)),
              std::string::npos)
        << log[0];
}

// A store another process holds past the admission's short wait: the caller goes on at once, and
// the run's end writes the whole row once the store is free again, with no failure left over.
TEST_F(RunEndingsTest, AnAdmissionTheStoreCannotTakeThenIsWrittenWholeAtTheEnd) {
    WriteDropFiles();
    {
        Store made;
        ASSERT_EQ(made.Open("marchfield.db", Store::Mode::kWrite, 1000), Store::OpenResult::kOpen)
            << made.Failure();
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open("marchfield.db", &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    RecordsSettings settings;
    settings.admissionWaitMilliseconds = 20;
    StoreRecords records(settings);
    RunFacts facts;
    facts.caller = "JANE CALLER";
    facts.lineKind = "socket";
    facts.node = "7";
    records.Admitted(facts);
    EXPECT_NE(records.Failure().find("database is locked"), std::string::npos) << records.Failure();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    RunOutcome outcome;
    outcome.ending = RunEnding::kHungUp;
    records.Ended(facts, outcome);
    EXPECT_EQ(records.Failure(), "");
    const std::vector<std::string> log = LogOf(folder.path());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" 7    JANE CALLER"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(Logged("caller hung up", 0, 0)), std::string::npos) << log[0];
}

}  // namespace
}  // namespace marchfield::test
