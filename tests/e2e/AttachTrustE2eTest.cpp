// Whose keys go where: the real door and the real `marchfield --attach`, run as root and as an
// unprivileged sysop, in a folder where user nobody has put a socket of their own in the door's
// place. Nothing the sysop types may reach that socket, and the door says why it serves no seat.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "linux/attach/AttachTestSupport.h"
#include "support/DropFileFolder.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

using attachtest::kNobody;
using attachtest::OtherUsersSocket;

const std::string kPause = "To Continue.....";
const std::string kInstructions = "Do you want instructions ?";
const std::string kNode = "7";
const std::string kSocketName = "marchfield-7.sock";
// What the sysop types, all of it waiting for the attach before it even connects.
const std::string kTyped = "secret\r";

// The door's user, who is also the sysop attaching: root, or an unprivileged account that every
// Debian system has.
enum class Sysop { kRoot, kUnprivileged };
constexpr uid_t kDaemon = 1;
constexpr gid_t kDaemonGroup = 1;

void PrintTo(Sysop sysop, std::ostream* out) {
    *out << (sysop == Sysop::kRoot ? "Root" : "Unprivileged");
}

class AttachTrustE2eTest : public E2eTest, public ::testing::WithParamInterface<Sysop> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
        // Node 7 from the caller-information file's line 35, so the socket's name is known
        // before the door starts.
        WriteDropFiles();
        WriteFile("CALLINFO.BBS", JoinLines(callerInfo) + "\r\n\r\n\r\n\r\n" + kNode + "\r\n");
        // The caller's device, as a board hands it to the door's user.
        if (Unprivileged()) {
            ASSERT_EQ(chown(caller.SlavePath().c_str(), kDaemon, static_cast<gid_t>(-1)), 0);
        }
    }

    bool Unprivileged() const { return GetParam() == Sysop::kUnprivileged; }
    std::string SocketPath() const { return Path(kSocketName).string(); }

    void SetFolderMode(mode_t mode) { ASSERT_EQ(chmod(folder.c_str(), mode), 0); }

    // The door as a board starts it, with no console, as the sysop's user.
    void StartTheDoor() {
        DoorCommand command;
        command.arguments = {"CALLINFO.BBS"};
        command.descriptors = {{2, OpenForWriting("stderr.txt")}};
        if (Unprivileged()) {
            command.user = static_cast<int>(kDaemon);
            command.group = static_cast<int>(kDaemonGroup);
        }
        StartHeadless(command);
        ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received() << ReadFile("stderr.txt");
    }

    // `marchfield --attach=7` as the sysop's user, with kTyped waiting on its standard input
    // (which stays open, as a terminal does); its status, and what it said in `said`.
    int AttachTyping(std::string& said) {
        int keys[2] = {-1, -1};
        if (pipe2(keys, O_CLOEXEC) != 0) return -1;
        if (write(keys[1], kTyped.data(), kTyped.size()) != static_cast<ssize_t>(kTyped.size())) {
            return -1;
        }
        const int output = OpenForWriting("attach.txt");
        const std::string workdir = folder.string();
        const pid_t child = fork();
        if (child == 0) {
            if (Unprivileged() &&
                (setgroups(0, nullptr) != 0 || setgid(kDaemonGroup) != 0 || setuid(kDaemon) != 0)) {
                _exit(126);
            }
            if (chdir(workdir.c_str()) != 0 || dup2(keys[0], 0) != 0 || dup2(output, 1) != 1 ||
                dup2(output, 2) != 2) {
                _exit(126);
            }
            execl(MARCHFIELD_BINARY, MARCHFIELD_BINARY, ("--attach=" + kNode).c_str(), nullptr);
            _exit(127);
        }
        close(keys[0]);
        int status = -1;
        const bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
        if (!ended) {
            // Still attached to whatever answered: the relay has had every chance to send.
            close(keys[1]);
            waitpid(child, &status, 0);
            said = ReadFile("attach.txt");
            return -1;
        }
        close(keys[1]);
        said = ReadFile("attach.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // How --attach refuses nobody's socket: root trusts only root and the folder's owner, any
    // other sysop only their own doors.
    std::string RefusalOfNobody() const {
        const std::string served =
            "marchfield: node " + kNode + " is served by user nobody (65534)";
        if (Unprivileged()) return served + ", not by this user: nothing is sent to it\n";
        return served + ", who is neither root nor the owner of " + folder.string() +
               ": nothing is sent to it\n";
    }

    std::string NoSocket(const std::string& reason) const {
        return "marchfield: no attach socket " + kSocketName + ": " + reason + "\n";
    }

    // The caller's game goes on whatever happened to the seat.
    void TheCallerPlaysOn() {
        caller.Send("\r");
        EXPECT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
        EXPECT_EQ(caller.Received().find("marchfield"), std::string::npos) << caller.Received();
    }

    uid_t OwnerOfTheSocket() const {
        struct stat info {};
        return lstat(SocketPath().c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
    }
};

// In a folder anyone may write to with the sticky bit (as /tmp), another user made the door's
// socket before the door started: the door leaves it and says so, and the sysop's keys do not go
// to it.
TEST_P(AttachTrustE2eTest, ASocketPlantedInAStickyFolder) {
    SetFolderMode(01777);
    OtherUsersSocket impostor(SocketPath(), true);
    ASSERT_TRUE(impostor.made);
    StartTheDoor();
    EXPECT_NE(ReadFile("stderr.txt")
                  .find(NoSocket("it belongs to user nobody (65534) and is left alone")),
              std::string::npos)
        << ReadFile("stderr.txt");

    std::string said;
    EXPECT_EQ(AttachTyping(said), 77) << said;
    EXPECT_EQ(said, RefusalOfNobody());
    EXPECT_EQ(impostor.Received(), "");
    EXPECT_EQ(OwnerOfTheSocket(), kNobody);
    TheCallerPlaysOn();
}

// In a folder anyone may write to without the sticky bit, anyone could move the door's socket
// aside and bind their own: the door serves no seat there, and says why, so nothing is moved;
// the socket bound in its place gets none of the sysop's keys.
TEST_P(AttachTrustE2eTest, ASocketMovedAsideInAWorldWritableFolder) {
    SetFolderMode(0777);
    StartTheDoor();
    EXPECT_NE(ReadFile("stderr.txt")
                  .find(NoSocket("every user may write to " + folder.string() +
                                 " and it has no sticky bit, so anyone could put another socket "
                                 "in its place")),
              std::string::npos)
        << ReadFile("stderr.txt");
    const std::string aside = Path("moved-aside.sock").string();
    OtherUsersSocket impostor(SocketPath(), true, aside);
    ASSERT_TRUE(impostor.made);
    EXPECT_FALSE(std::filesystem::exists(aside)) << "the door made a socket there";

    std::string said;
    EXPECT_EQ(AttachTyping(said), 77) << said;
    EXPECT_EQ(said, RefusalOfNobody());
    EXPECT_EQ(impostor.Received(), "");
    TheCallerPlaysOn();
}

// Another user's leftover socket at the door's path is theirs: the door (root's too, which could
// remove it) leaves it and says why, and --attach finds no door serving there.
TEST_P(AttachTrustE2eTest, AnotherUsersLeftoverSocket) {
    SetFolderMode(01777);
    { OtherUsersSocket leftover(SocketPath(), false); }
    ASSERT_EQ(OwnerOfTheSocket(), kNobody);
    StartTheDoor();
    EXPECT_NE(ReadFile("stderr.txt")
                  .find(NoSocket("it belongs to user nobody (65534) and is left alone")),
              std::string::npos)
        << ReadFile("stderr.txt");
    EXPECT_EQ(OwnerOfTheSocket(), kNobody);

    std::string said;
    EXPECT_EQ(AttachTyping(said), 69) << said;
    EXPECT_EQ(said, "marchfield: no door serves its seat on node " + kNode + " in " +
                        folder.string() + " (a door that cannot says why on its standard error)\n");
    TheCallerPlaysOn();
    EXPECT_EQ(OwnerOfTheSocket(), kNobody);
}

INSTANTIATE_TEST_SUITE_P(Sysops, AttachTrustE2eTest,
                         ::testing::Values(Sysop::kRoot, Sysop::kUnprivileged),
                         [](const ::testing::TestParamInfo<Sysop>& info) {
                             return info.param == Sysop::kRoot ? "Root" : "Unprivileged";
                         });

}  // namespace
}  // namespace marchfield::test
