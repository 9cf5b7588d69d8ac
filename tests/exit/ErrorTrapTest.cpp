/*
 * Hands failures to the door's error trap and checks where they show: the exit status, the log
 * file, the serial line and FatalFailure. A serial device error leaves no trace, while a fatal one
 * ends the door with a status, keeps its log line in FatalFailure and, with a caller on, sends a
 * notice. The fixture's cases call the trap directly; the last one goes through Run, so a foreign
 * exception has to find its own way there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/DoorTest.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

class ErrorTrapTest : public DoorTest {
  protected:
    // log is a copy, so a test that points ErrorLogPath elsewhere still cleans up the original
    // path. Removing it first keeps a leftover entry out of the whole-file comparisons.
    ErrorTrapTest() : log(door.ErrorLogPath) { std::filesystem::remove(log); }
    ~ErrorTrapTest() override { std::filesystem::remove(log); }
    int Trap(int number, int position) {
        return RunToEnd([&] { door.ErrorTrap(DoorFailure{number, position}); });
    }
    const std::string log;
};

TEST_F(ErrorTrapTest, ASerialDeviceErrorIsPassedOverWithoutATrace) {
    AsCaller();
    fake.screen.Locate(4, 1, true);
    EXPECT_EQ(Trap(error::kDeviceIo, 7), -1);
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(fake.serial.sent, "");
    EXPECT_TRUE(fake.serial.open);
    EXPECT_EQ(fake.screen.RowText(4), std::string(80, ' '));
}

TEST_F(ErrorTrapTest, AFatalErrorLogsOneLineTellsTheCallerAndEndsWithoutClosingLines) {
    AsCaller(true);
    // The cursor is parked on row 4, so text the trap printed would show in the row checked below.
    fake.screen.Locate(4, 1, true);
    EXPECT_EQ(Trap(5, 0), 70);
    EXPECT_EQ(ReadWholeFile(log), "ERROR # 5  AT  0  IN Marchfield\r\n");
    EXPECT_EQ(door.FatalFailure, "the door failed; ERROR # 5  AT  0  IN Marchfield");
    // Straight to the line: no colour sequence, no line feed, nothing on the console, and DTR
    // left alone.
    EXPECT_EQ(fake.serial.sent, "ERROR IN Marchfield.  Attempting to reload WILDCAT!...\r");
    EXPECT_EQ(fake.screen.RowText(4), std::string(80, ' '));
    EXPECT_EQ(fake.serial.dtrRaisedAt, std::string::npos);
}

TEST_F(ErrorTrapTest, LocalModeLogsTheSameLineAndTellsNoCaller) {
    AsLocal();
    // The line is open, so an empty sent comes from local mode and not from a closed port.
    fake.serial.open = true;
    EXPECT_EQ(Trap(error::kFileNotFound, 110), 66);
    EXPECT_EQ(ReadWholeFile(log), "ERROR # 53  AT  110  IN Marchfield\r\n");
    EXPECT_EQ(fake.serial.sent, "");
}

TEST_F(ErrorTrapTest, ALogThatCannotBeOpenedStillLetsTheDoorEnd) {
    AsCaller();
    // A folder at the log's path cannot be opened for appending. The entry still carries 75, the
    // failure that was trapped.
    const std::filesystem::path folder = std::filesystem::path(log).parent_path() / "log-folder";
    std::filesystem::create_directories(folder);
    door.ErrorLogPath = folder.string();
    EXPECT_EQ(Trap(error::kPathAccess, 0), 74);
    EXPECT_EQ(fake.serial.sent, "ERROR IN Marchfield.  Attempting to reload WILDCAT!...\r");
    EXPECT_EQ(door.FatalFailure, "the door failed; ERROR # 75  AT  0  IN Marchfield (not logged: " +
                                     folder.string() + " could not be appended to)");
    std::filesystem::remove(folder);
}

// The log refuses the entry (it is no regular file, say): the door ends all the same, and the
// entry is kept for standard error.
TEST_F(ErrorTrapTest, AnEntryTheLogRefusesIsKeptForStandardError) {
    AsCaller();
    fake.logFails = true;
    EXPECT_EQ(Trap(error::kFileNotFound, 110), 66);
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(door.FatalFailure,
              "the configuration file \"PINEWOOD.CFG\" is missing; ERROR # 53  AT  110  IN "
              "Marchfield (not logged: " +
                  log + " could not be appended to)");
    EXPECT_EQ(fake.serial.sent, "ERROR IN Marchfield.  Attempting to reload WILDCAT!...\r");
}

class BrokenClock : public FakePlatform {
  public:
    TickClock& clock() override { return broken; }
    struct : TickClock {
        std::uint64_t Ticks() override { throw std::runtime_error("the clock broke"); }
    } broken;
};

TEST(ErrorTrapRunTest, AnyOtherFailureInTheMainSequenceIsLoggedAndEndsTheDoor) {
    CurrentFolder folder;
    // With a configuration in place the run does not end early with error 53 and status 66, so the
    // clock's exception is what gets trapped.
    WriteFile("PINEWOOD.CFG", "Sysop Sam\r\nPinewood Hollow\r\n\r\n0\r\n0\r\n");
    BrokenClock platform;
    Door door(platform, "LOCAL");
    EXPECT_EQ(door.Run(), 70);
    EXPECT_EQ(ReadWholeFile("PINEWOOD.ERR"), "ERROR # 51  AT  0  IN Marchfield\r\n");
    EXPECT_EQ(door.FatalFailure,
              "an internal failure: the clock broke; ERROR # 51  AT  0  IN Marchfield");
}

}  // namespace
}  // namespace marchfield::test
