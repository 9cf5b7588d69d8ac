#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "linux/LinuxConsole.h"
#include "linux/RawTerminal.h"

namespace marchfield {
namespace {

// A door process of its own on a pseudo-terminal that is its controlling terminal, so it holds
// the foreground as a door started by a BBS does. The test watches the modes from outside.
class RawTerminalTest : public ::testing::Test {
  protected:
    RawTerminalTest() {
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios modes{};
        tcgetattr(slave_, &modes);
        modes.c_lflag |= ICANON | ECHO | ISIG;
        modes.c_iflag |= ICRNL;
        tcsetattr(slave_, TCSANOW, &modes);
        EXPECT_EQ(pipe2(toTest_, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(toDoor_, O_CLOEXEC), 0);
    }
    ~RawTerminalTest() override {
        close(master_);
        close(slave_);
        for (int fd : {toTest_[0], toTest_[1], toDoor_[0], toDoor_[1]}) close(fd);
    }

    // The child takes the terminal in raw mode, says so, and then either ends normally (the
    // destructor restores) or waits for a signal.
    pid_t StartDoor(bool endNormally) {
        const pid_t child = fork();
        if (child == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            // The crash signals below would leave core files behind.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            {
                RawTerminal terminal(slave_, slave_);
                const char state = terminal.IsTerminal() ? 'R' : 'N';
                if (write(toTest_[1], &state, 1) != 1) _exit(3);
                if (!endNormally) {
                    for (;;) pause();
                }
                char go;
                if (read(toDoor_[0], &go, 1) != 1) _exit(4);
            }
            _exit(0);
        }
        char state = 0;
        pollfd ready{toTest_[0], POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, 20000), 1);
        EXPECT_EQ(read(toTest_[0], &state, 1), 1);
        EXPECT_EQ(state, 'R');
        return child;
    }

    termios Modes() {
        termios modes{};
        tcgetattr(slave_, &modes);
        return modes;
    }

    // What the door wrote to its terminal, read on the master side.
    std::string Written() {
        std::string bytes;
        pollfd ready{master_, POLLIN, 0};
        while (poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN)) {
            char buffer[512];
            const ssize_t count = read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }

    int master_ = -1;
    int slave_ = -1;
    int toTest_[2] = {-1, -1};
    int toDoor_[2] = {-1, -1};
};

TEST_F(RawTerminalTest, RawWhileTheDoorRunsAndRestoredAtItsEnd) {
    const pid_t door = StartDoor(true);
    const termios raw = Modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & ICRNL, 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    ASSERT_EQ(write(toDoor_[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(door, &status, 0), door);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const termios restored = Modes();
    EXPECT_EQ(restored.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(ICANON | ECHO | ISIG));
    EXPECT_NE(restored.c_iflag & ICRNL, 0u);
}

// A crash is ended by its own signal (status 128+N), with the terminal put back on the way.
TEST_F(RawTerminalTest, ACrashSignalRestoresTheTerminalAndStillEndsTheDoor) {
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        // A sanitizer keeps the signals it handles itself, and the door leaves them to it.
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
        const pid_t door = StartDoor(false);
        EXPECT_EQ(Modes().c_lflag & ICANON, 0u);
        Written();
        kill(door, signal);
        int status = 0;
        ASSERT_EQ(waitpid(door, &status, 0), door);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal);
        EXPECT_EQ(Modes().c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
        EXPECT_NE(Written().find(std::string(kTerminalResetSequence.substr(0, 10))),
                  std::string::npos);
    }
}

TEST(RawTerminalHeadlessTest, AKeyboardThatIsNotATerminalIsLeftAlone) {
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    RawTerminal terminal(null, null);
    EXPECT_FALSE(terminal.IsTerminal());
    terminal.Suspend();
    terminal.Resume();
    terminal.Restore();
    close(null);
}

}  // namespace
}  // namespace marchfield
