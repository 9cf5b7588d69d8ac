#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "linux/seat/ShellLauncher.h"

namespace marchfield::test {
namespace {

constexpr int kForegroundNotReturned = 99;

// A door process whose controlling terminal is a pseudo-terminal; the test is the sysop typing
// into the shell on the master side.
TEST(ShellLauncherTest, TheShellRunsInTheForegroundAndTheDoorGetsItBack) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t door = fork();
    if (door == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd <= 2; ++fd) dup2(slave, fd);
        // A login shell that cannot be run falls back to /bin/sh.
        const int status = RunShellInForeground("/nonexistent/shell", 0);
        if (tcgetpgrp(0) != getpgrp()) _exit(kForegroundNotReturned);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 98);
    }
    close(slave);
    // The shell reports its process id, its group and the terminal's foreground group.
    // Builtins only, so no job of the shell's own takes the foreground meanwhile.
    const std::string command =
        "read -r p n s pp g ss t f rest < /proc/$$/stat; echo \"ids=$p:$g:$f\"; exit 7\n";
    ASSERT_EQ(write(master, command.data(), command.size()), ssize_t(command.size()));

    std::string seen;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            char buffer[512];
            const ssize_t count = read(master, buffer, sizeof buffer);
            if (count > 0) seen.append(buffer, static_cast<std::size_t>(count));
        }
        if (waitpid(door, &status, WNOHANG) == door) break;
    }
    close(master);
    ASSERT_TRUE(WIFEXITED(status)) << seen;
    EXPECT_EQ(WEXITSTATUS(status), 7) << seen;

    const std::size_t at = seen.find("ids=", seen.find("exit 7"));
    ASSERT_NE(at, std::string::npos) << seen;
    const std::string ids = seen.substr(at + 4, seen.find_first_of("\r\n", at) - at - 4);
    const std::string pid = ids.substr(0, ids.find(':'));
    EXPECT_EQ(ids, pid + ":" + pid + ":" + pid) << "the shell leads the foreground group";
}

TEST(ShellLauncherTest, TheLoginShellComesFromThePasswordDatabase) {
    const std::string shell = LoginShellPath();
    ASSERT_FALSE(shell.empty());
    EXPECT_EQ(shell[0], '/');
    EXPECT_EQ(access(shell.c_str(), X_OK), 0) << shell;
}

// A shell that must end is hung up as a closed terminal would hang it up, the whole of its
// process group: one that honours the hang-up ends by it, one stopped hears it too (it is
// continued), and one that ignores it is killed once the grace is over.
TEST(ShellLauncherTest, AShellHungUpEndsByTheHangUpOrIsKilledAfterTheGrace) {
    enum class Shell { kHonours, kStopped, kIgnores };
    struct Case {
        const char* name;
        Shell shell;
        int endingSignal;
    };
    const Case cases[] = {
        {"honours the hang-up", Shell::kHonours, SIGHUP},
        {"stopped", Shell::kStopped, SIGHUP},
        {"ignores the hang-up", Shell::kIgnores, SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // Held open by the shell and its group's other member: at its end, nobody is left.
        int gone[2];
        ASSERT_EQ(pipe(gone), 0);
        const pid_t shell = fork();
        ASSERT_GE(shell, 0);
        if (shell == 0) {
            setpgid(0, 0);
            signal(SIGHUP, c.shell == Shell::kIgnores ? SIG_IGN : SIG_DFL);
            // A member of the shell's group that the hang-up must reach as well.
            if (fork() == 0) {
                for (;;) pause();
            }
            const char byte = 'r';
            if (write(ready[1], &byte, 1) != 1) _exit(1);
            if (c.shell == Shell::kStopped) raise(SIGSTOP);
            for (;;) pause();
        }
        close(ready[1]);
        close(gone[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        if (c.shell == Shell::kStopped) {
            int stopped = 0;
            ASSERT_EQ(waitpid(shell, &stopped, WUNTRACED), shell);
            ASSERT_TRUE(WIFSTOPPED(stopped));
        }

        ShellHangUp hangUp(shell, true);
        EXPECT_EQ(hangUp.MillisecondsLeft(), -1);
        const int status = hangUp.WaitOutGrace();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.endingSignal);
        EXPECT_EQ(hangUp.MillisecondsLeft() == 0, c.endingSignal == SIGKILL);
        // Nothing of the group is left behind.
        pollfd end{gone[0], POLLIN, 0};
        ASSERT_EQ(poll(&end, 1, 10'000), 1);
        EXPECT_EQ(read(gone[0], &byte, 1), 0);
        close(gone[0]);
    }
}

}  // namespace
}  // namespace marchfield::test
