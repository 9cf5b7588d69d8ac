// Drop files a door cannot start from: each ends the run at once with exactly one line in the
// error log, nothing on the console, and nothing on a line that was never opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "door/Door.h"
#include "platform/ExitStatus.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

// Builds the expected log text from the error's number and its position: LogLine(53, 110) gives
// "ERROR # 53  AT  110  IN Marchfield" and a CR LF. Blanks and line end count, because the tests
// compare the whole log with it.
std::string LogLine(int number, int position) {
    return "ERROR # " + std::to_string(number) + "  AT  " + std::to_string(position) +
           "  IN Marchfield\r\n";
}

// Bytes of every value but the line feed, so they never make up a line.
std::string JunkWithoutLineEnds(std::size_t size) {
    // The seed is fixed, so each run writes the same bytes and a failure can be repeated. The
    // unsigned arithmetic wraps by definition. A line feed is skipped and another byte drawn, so
    // the result still has exactly the size asked for.
    std::string junk;
    unsigned state = 12345;
    while (junk.size() < size) {
        state = state * 1103515245 + 12345;
        const char byte = static_cast<char>(state >> 16);
        if (byte != '\n') junk.push_back(byte);
    }
    return junk;
}

// Compares each row, counted from 1, with a full width of blanks, so one stray character anywhere
// fails the check. Only text is compared, not colours.
bool ConsoleIsBlank(const ScreenModel& screen) {
    for (int row = 1; row <= Console::kRows; ++row) {
        if (screen.RowText(row) != std::string(Console::kColumns, ' ')) return false;
    }
    return true;
}

// One way to spoil a good start, and how the door must end. The position tells how far the start
// came: 110 is the configuration file, 120 the launch file, 130 the caller file, 140 the speed and
// 141 the opening of the line.
struct BadCase {
    const char* name;
    std::function<void(FakePlatform&)> spoil;  // runs after the good drop files are written
    std::string commandLine;
    // Checked twice: as the number in the log line and, through status::OfError, as the exit
    // status.
    int number;
    int position;
};

class BadDropFilesTest : public StartUpTest {
  protected:
    void WriteLaunchFile(const std::string& bytes) { WriteFile("LAUNCH.TXT", bytes); }
};

TEST_F(BadDropFilesTest, EachEndsTheDoorWithOneLogLine) {
    const std::string cfg = "PINEWOOD.CFG";
    const std::string launch = "LAUNCH.TXT";
    const std::string caller = "CALLINFO.BBS";
    // The helpers return a closure that runs long after they have returned, so it must hold its
    // own copy of the name; a reference to the parameter would dangle.
    auto remove = [](std::string name) {
        return [name](FakePlatform&) { std::filesystem::remove(name); };
    };
    auto replace = [](std::string name, std::string bytes) {
        return [name, bytes](FakePlatform&) { WriteFile(name, bytes); };
    };
    // The good file has to go first, because a directory cannot be created where a regular file
    // already has the name.
    auto folderAt = [](std::string name) {
        return [name](FakePlatform&) {
            std::filesystem::remove(name);
            std::filesystem::create_directory(name);
        };
    };
    // The last line gets its CR LF too, so a count of 4 means four complete lines and the read
    // that fails is the one after them.
    auto linesOf = [](std::string name, int count) {
        return [name, count](FakePlatform&) {
            std::string bytes;
            for (int i = 1; i <= count; ++i) bytes += "LINE " + std::to_string(i) + "\r\n";
            WriteFile(name, bytes);
        };
    };
    // The first line still names the good caller file, so the run gets past position 130 and fails
    // on the speed alone.
    auto speed = [](std::string text) {
        return
            [text](FakePlatform&) { WriteFile("LAUNCH.TXT", "CALLINFO.BBS\r\n" + text + "\r\n"); };
    };
    const std::string megabyte(1 << 20, 'M');

    using error::kFileNotFound, error::kInputPastEnd, error::kPathAccess, error::kDeviceUnavailable;
    // The rows follow the order of the start, from position 110 to 141. The name with a NUL inside
    // passes its length, 12 characters, the NUL, an x and two CR LF pairs making 18, since a
    // string built from the bare literal would stop at the NUL.
    const std::vector<BadCase> cases = {
        {"no configuration file", remove(cfg), launch, kFileNotFound, 110},
        {"an empty configuration file", replace(cfg, ""), launch, kInputPastEnd, 110},
        {"a configuration file of four lines", linesOf(cfg, 4), launch, kInputPastEnd, 110},
        {"a short configuration file in local mode", linesOf(cfg, 4), "LOCAL", kInputPastEnd, 110},
        {"a folder named PINEWOOD.CFG", folderAt(cfg), launch, kPathAccess, 110},
        {"a pipe named PINEWOOD.CFG",
         [](FakePlatform&) {
             // mkfifo fails on a name that exists, so the good file is removed first. Opening a
             // pipe to read normally waits for a writer, and none ever comes here: a door that
             // simply opened it would hang the test.
             std::filesystem::remove("PINEWOOD.CFG");
             ASSERT_EQ(::mkfifo("PINEWOOD.CFG", 0600), 0);
         },
         launch, kPathAccess, 110},
        {"a configuration file that never ends",
         [](FakePlatform&) {
             // /dev/zero yields NUL bytes without end and no line feed, so reading on to the end
             // of a line would never finish.
             std::filesystem::remove("PINEWOOD.CFG");
             std::filesystem::create_symlink("/dev/zero", "PINEWOOD.CFG");
         },
         launch, kPathAccess, 110},
        {"a configuration file of junk", replace(cfg, JunkWithoutLineEnds(100000)), launch,
         kInputPastEnd, 110},
        {"local in small letters names a launch file", [](FakePlatform&) {}, "local", kFileNotFound,
         120},
        {"an empty command line", [](FakePlatform&) {}, "", kFileNotFound, 120},
        {"no launch file", remove(launch), launch, kFileNotFound, 120},
        {"an empty launch file", replace(launch, ""), launch, kInputPastEnd, 120},
        {"a launch file of one line", replace(launch, "CALLINFO.BBS\r\n"), launch, kInputPastEnd,
         120},
        {"a folder as the launch file", folderAt(launch), launch, kPathAccess, 120},
        {"no caller file", remove(caller), launch, kFileNotFound, 130},
        {"no caller file named", replace(launch, "\r\n\r\n"), launch, kFileNotFound, 130},
        {"a NUL inside the caller file's name",
         replace(launch, std::string("CALLINFO.BBS\0x\r\n\r\n", 18)), launch, kFileNotFound, 130},
        {"a caller file's name of a megabyte", replace(launch, megabyte + "\r\n\r\n"), launch,
         kFileNotFound, 130},
        {"a caller file of 29 lines", linesOf(caller, 29), launch, kInputPastEnd, 130},
        {"an empty caller file", replace(caller, ""), launch, kInputPastEnd, 130},
        {"a folder as the caller file", folderAt(caller), launch, kPathAccess, 130},
        {"a caller file of junk", replace(caller, JunkWithoutLineEnds(1 << 20)), launch,
         kInputPastEnd, 130},
        {"a caller file of a gigabyte without a line end",
         [](FakePlatform&) {
             // Emptying the file first drops the good lines, which truncate would otherwise keep
             // at the front. Growing it then leaves a hole of 1,073,741,824 bytes that read as
             // NULs and take almost no disk space.
             WriteFile("CALLINFO.BBS", "");
             ASSERT_EQ(::truncate("CALLINFO.BBS", std::int64_t{1} << 30), 0);  // sparse
         },
         launch, kInputPastEnd, 130},
        {"a speed that is no number", speed("abc"), launch, kDeviceUnavailable, 140},
        {"a speed with a fraction", speed("2400.5"), launch, kDeviceUnavailable, 140},
        {"a negative speed", speed("-2400"), launch, kDeviceUnavailable, 140},
        {"speed 0, which would hang up", speed("0"), launch, kDeviceUnavailable, 140},
        {"a speed too long to be one", speed("24000000000"), launch, kDeviceUnavailable, 140},
        {"the line refuses to open",
         [](FakePlatform& fake) { fake.serial.openError = kDeviceUnavailable; }, launch,
         kDeviceUnavailable, 141},
        {"the line's own number is logged",
         [](FakePlatform& fake) { fake.serial.openError = kFileNotFound; }, launch, kFileNotFound,
         141},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A case may have left a folder, a pipe or a link where a good file belongs, so the folder
        // is emptied before the files are written again. The spoiling comes last: done earlier,
        // WriteDropFiles would put the good files back over it.
        folder.Empty();
        NewCall();
        WriteDropFiles();
        c.spoil(fake);

        EXPECT_EQ(RunDoor(c.commandLine), status::OfError(c.number));
        // Equality with the whole log, not a search in it, is what proves that there is one line
        // and no more.
        EXPECT_EQ(ErrorLog(), LogLine(c.number, c.position));
        EXPECT_TRUE(ConsoleIsBlank(fake.screen));
        EXPECT_EQ(fake.serial.sent, "");
        EXPECT_FALSE(fake.serial.IsOpen());
        // Position 141 is the attempt to open the line, so only there may one be on record.
        if (c.position != 141) {
            EXPECT_TRUE(fake.serial.opened.empty());
        }
        // The hot keys were armed before the first file was opened.
        EXPECT_EQ(door->HotKeys.size(), 7u);
    }
}

// The sysop gave up waiting for a caller: the line never opened, and that is the sysop's choice,
// not a failure. The door ends cleanly with nothing logged, drawn or sent.
TEST_F(BadDropFilesTest, TheSysopGivingUpTheWaitForACallerIsNoFailure) {
    WriteDropFiles();
    // This number also arrives as an open error, like those at position 141, yet it must give
    // status 0 and an empty log.
    fake.serial.openError = error::kSysopGaveUp;
    EXPECT_EQ(RunDoor(), 0);
    EXPECT_EQ(ErrorLog(), "");
    EXPECT_TRUE(ConsoleIsBlank(fake.screen));
    EXPECT_EQ(fake.serial.sent, "");
    EXPECT_FALSE(fake.serial.IsOpen());
}

TEST_F(BadDropFilesTest, SpeedsWithBlanksAroundThemStillOpenTheLine) {
    // Set before WriteDropFiles, so that it is in place when the files are written.
    speedOverride = " 19200 ";
    WriteDropFiles();
    ASSERT_EQ(StartUp(), -1);
    // Asserted rather than expected, because reading opened[0] from an empty list would be
    // undefined.
    ASSERT_EQ(fake.serial.opened.size(), 1u);
    EXPECT_EQ(fake.serial.opened[0].speed, 19200);
}

// The first run finds no configuration file: error 53 at 110, status 66. The second has a good one
// but a launch file of a single line: error 62 at 120, status 65. The log must keep the first line
// and add the second after it.
TEST_F(BadDropFilesTest, TwoFailingRunsLeaveTwoLinesOldestFirst) {
    EXPECT_EQ(RunDoor(), 66);  // no drop files at all
    WriteDropFiles();
    WriteLaunchFile("CALLINFO.BBS\r\n");
    EXPECT_EQ(RunDoor(), 65);
    EXPECT_EQ(ErrorLog(), LogLine(53, 110) + LogLine(62, 120));
}

}  // namespace
}  // namespace marchfield::test
