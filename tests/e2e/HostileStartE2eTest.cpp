// The real door started the way a careless or hostile board or sysop could start it: standard
// descriptors closed, a drop file naming the sysop's own terminal as the caller's line, a log
// that is no file; and the sysop's terminal gone while the door waits for the sysop alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/DropFileFolder.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

const std::string kPause = "To Continue.....";

// Where the descriptor `fd` of process `pid` leads; empty when it is not open.
std::string DescriptorTarget(pid_t pid, int fd) {
    char target[PATH_MAX] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

using HostileStartE2eTest = E2eTest;

TEST_F(HostileStartE2eTest, ClosedStandardDescriptorsAreHeldByDevNull) {
    WriteDropFiles();
    const std::vector<std::set<int>> closedSets = {{0}, {1}, {2}, {0, 1, 2}};
    std::size_t games = 0;
    for (const std::set<int>& closed : closedSets) {
        SCOPED_TRACE("closed: " + std::to_string(*closed.begin()) + " of " +
                     std::to_string(closed.size()));
        DoorCommand command;
        for (int fd : closed) command.descriptors[fd] = -1;
        StartHeadless(command);
        ++games;
        ASSERT_TRUE(WaitUntil([&] { return CountOf(caller.Received(), kPause) == games; }))
            << caller.Received();
        const pid_t door = DoorPid();
        for (int fd : closed) EXPECT_EQ(DescriptorTarget(door, fd), "/dev/null") << fd;
        // The caller's line is some other descriptor.
        for (int fd = 0; fd <= 2; ++fd) {
            EXPECT_EQ(DescriptorTarget(door, fd).find("/dev/pts/"), std::string::npos) << fd;
        }
        kill(door, SIGKILL);
        EXPECT_EQ(ExitStatus(), 128 + SIGKILL);
    }
}

// A drop file naming the terminal the sysop is at: the door refuses it as a line it cannot open,
// and nothing of the door's reaches that terminal as caller output.
TEST_F(HostileStartE2eTest, TheSysopsOwnTerminalOnLine29IsRefused) {
    for (const std::string port : {"/dev/tty", "/dev/ptmx", "the pane's own terminal"}) {
        SCOPED_TRACE(port);
        std::filesystem::remove(Path("PINEWOOD.ERR"));
        callerInfo[28] = port;
        WriteDropFiles();
        DoorCommand command;
        // The pane's terminal is known only inside the pane: the shell writes it on line 29.
        if (port[0] != '/') command.before = "sed -i \"29s|.*|$(tty)\r|\" CALLINFO.BBS";
        StartInPane(command);
        EXPECT_EQ(ExitStatus(), 69) << pane->Capture();
        EXPECT_EQ(ErrorLog(), "ERROR # 68  AT  141  IN Marchfield\r\n");
        if (port[0] != '/') {
            // Line 29 did name the pane's terminal.
            const std::string firstLines =
                JoinLines(std::vector<std::string>(callerInfo.begin(), callerInfo.begin() + 28));
            EXPECT_EQ(ReadFile("CALLINFO.BBS").find("/dev/pts/"), firstLines.size());
        }
        EXPECT_EQ(pane->Capture().find("Presents"), std::string::npos) << pane->Capture();
    }
}

// A log that is a FIFO nobody reads (or a link to one) would hold the door in open() for ever:
// the door ends, and its entry is on standard error.
TEST_F(HostileStartE2eTest, ALogThatIsNoFileStillLetsTheDoorEnd) {
    ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
    for (const char* log : {"FIFO", "LINK"}) {
        SCOPED_TRACE(log);
        std::filesystem::remove(Path("PINEWOOD.ERR"));
        if (std::string(log) == "FIFO") {
            std::filesystem::rename(Path("FIFO"), Path("PINEWOOD.ERR"));
        } else {
            std::filesystem::create_symlink("FIFO", Path("PINEWOOD.ERR"));
            ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
        }
        WriteDropFiles(false);  // no configuration: a fatal error at once
        DoorCommand command;
        command.descriptors[2] = OpenForWriting("stderr.txt");
        StartHeadless(command);
        EXPECT_EQ(ExitStatus(), 66);
        EXPECT_EQ(ReadFile("stderr.txt"),
                  "marchfield: the configuration file \"PINEWOOD.CFG\" is missing; ERROR # 53  AT "
                  " 110  IN Marchfield (not logged: PINEWOOD.ERR could not be appended to)\n");
        EXPECT_EQ(caller.Received(), "");
    }
}

// The sysop's terminal goes away while the caller's account is on it: the wait for the sysop's key
// ends as a key would have ended it, and the caller plays on.
TEST_F(HostileStartE2eTest, TheSysopsTerminalGoneDuringTheStatsScreenLetsTheCallerPlayOn) {
    WriteDropFiles();
    StartInPane();
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    pane->SendKeys("F2");
    ASSERT_TRUE(PaneShows("Press any key to continue"));
    ASSERT_TRUE(caller.WaitFor("Please wait one moment...")) << caller.Received();
    pane.reset();
    ASSERT_TRUE(caller.WaitFor("You may now continue")) << caller.Received();
    caller.Send("\r");
    EXPECT_TRUE(caller.WaitFor("Do you want instructions ?")) << caller.Received();
}

}  // namespace
}  // namespace marchfield::test
