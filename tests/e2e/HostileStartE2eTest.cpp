// The real door started the way a careless or hostile board or sysop could start it: standard
// descriptors closed, a drop file naming the sysop's own terminal as the caller's line, a log
// that is no file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace marchfield::test
