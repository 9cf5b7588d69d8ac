// The real door stopped and continued by job control, as an interactive shell does it: the door
// runs in a process group of its own in the foreground of the sysop's terminal, under a parent in
// the same session, so a stop signal really stops it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

const std::string kPause = "To Continue.....";
const std::string kInstructions = "Do you want instructions ?";

char StateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

class StopE2eTest : public E2eTest {
  protected:
    StopE2eTest() {
        WriteDropFiles();
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        fcntl(master_, F_SETFL, O_NONBLOCK);
        termios modes{};
        tcgetattr(slave_, &modes);
        modes.c_lflag |= ICANON | ECHO | ISIG;
        tcsetattr(slave_, TCSANOW, &modes);
        tcgetattr(slave_, &cooked_);
    }
    ~StopE2eTest() override {
        if (door_ > 0) kill(door_, SIGKILL);
        if (session_ > 0) waitpid(session_, nullptr, 0);
        close(master_);
        close(slave_);
    }

    // A session on the sysop's terminal whose leader starts the door as a foreground job and
    // waits for it; the door's process is door_.
    void Start() {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const std::string binary = MARCHFIELD_BINARY;
        const std::string workdir = folder.string();
        session_ = fork();
        if (session_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            const pid_t door = fork();
            if (door == 0) {
                setpgid(0, 0);
                // Taking the foreground from a background group stops the taker unless it ignores
                // SIGTTOU, as a shell's child does; the door itself gets the default again.
                signal(SIGTTOU, SIG_IGN);
                tcsetpgrp(slave_, getpid());
                signal(SIGTTOU, SIG_DFL);
                dup2(slave_, 0);
                dup2(slave_, 1);
                if (chdir(workdir.c_str()) != 0) _exit(126);
                execl(binary.c_str(), binary.c_str(), "LAUNCH.TXT", static_cast<char*>(nullptr));
                _exit(127);
            }
            setpgid(door, door);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(slave_, door);
            if (write(ready[1], &door, sizeof door) != sizeof door) _exit(125);
            int status = 0;
            while (waitpid(door, &status, WUNTRACED | WCONTINUED) == door) {
                if (WIFEXITED(status) || WIFSIGNALED(status)) break;
            }
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
        close(ready[1]);
        ASSERT_EQ(read(ready[0], &door_, sizeof door_), static_cast<ssize_t>(sizeof door_));
        close(ready[0]);
    }

    // What the door wrote on the sysop's terminal since the last call.
    std::string Console() {
        std::string bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }

    bool IsRaw() {
        termios modes{};
        tcgetattr(slave_, &modes);
        return (modes.c_lflag & (ICANON | ECHO | ISIG)) == 0;
    }

    int master_ = -1;
    int slave_ = -1;
    termios cooked_{};
    pid_t session_ = -1;
    pid_t door_ = -1;
};

TEST_F(StopE2eTest, StoppedTheTerminalIsItsOwnAndContinuedTheConsoleIsRepaintedWhole) {
    Start();
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    std::string console;
    ASSERT_TRUE(WaitUntil([&] {
        console += Console();
        return console.find("Time Left:") != std::string::npos && IsRaw();
    }));

    ASSERT_EQ(kill(door_, SIGTSTP), 0);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(door_) == 'T'; })) << StateOf(door_);
    termios stopped{};
    tcgetattr(slave_, &stopped);
    EXPECT_EQ(stopped.c_lflag, cooked_.c_lflag);
    EXPECT_EQ(stopped.c_iflag, cooked_.c_iflag);
    // The whole screen is the scrolling area again while the door is stopped.
    std::string handedBack;
    ASSERT_TRUE(WaitUntil([&] {
        handedBack += Console();
        return handedBack.find("\x1b[r") != std::string::npos;
    })) << handedBack;

    ASSERT_EQ(kill(door_, SIGCONT), 0);
    ASSERT_TRUE(WaitUntil([&] { return StateOf(door_) != 'T' && IsRaw(); }));
    // The console is cleared and drawn whole: the title's pause and the status bar again.
    std::string repainted;
    ASSERT_TRUE(WaitUntil([&] {
        repainted += Console();
        return repainted.find("Time Left:") != std::string::npos &&
               repainted.find("Press") != std::string::npos;
    })) << repainted;
    EXPECT_NE(repainted.find("\x1b[2J"), std::string::npos) << repainted;

    caller.Send("\r");
    EXPECT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
}

}  // namespace
}  // namespace marchfield::test
