#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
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

}  // namespace
}  // namespace marchfield::test
