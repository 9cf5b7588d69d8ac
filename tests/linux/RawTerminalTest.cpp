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

#include "linux/RawTerminal.h"
#include "platform/Render.h"

namespace marchfield::test {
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

    enum class Ending {
        kNormally,            // the destructor restores when the test says so
        kBySignal,            // waits for a signal
        kBySignalUnreadFull,  // fills the terminal's output, which nobody reads, then waits
    };

    // The child takes the terminal in raw mode, says so, and then ends as `ending` says.
    pid_t StartDoor(Ending ending) {
        const pid_t child = fork();
        if (child == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            // The crash signals below would leave core files behind.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            {
                RawTerminal terminal(slave_, slave_);
                if (ending == Ending::kBySignalUnreadFull) FillOutput();
                const char state = terminal.IsTerminal() ? 'R' : 'N';
                if (write(toTest_[1], &state, 1) != 1) _exit(3);
                if (ending != Ending::kNormally) {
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

    // In the child: writes to the terminal until it takes no more, through a non-blocking
    // descriptor of its own so the door's stays as it was. The terminal moves what it holds on to
    // its reading side a little later, so the room is looked for again until none comes.
    void FillOutput() {
        const std::string self = "/proc/self/fd/" + std::to_string(slave_);
        const int fd = open(self.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) _exit(5);
        const std::string block(4096, 'x');
        for (;;) {
            if (write(fd, block.data(), block.size()) > 0 || errno == EINTR) continue;
            if (errno != EAGAIN) _exit(6);
            pollfd room{fd, POLLOUT, 0};
            if (poll(&room, 1, 200) == 0) break;
        }
        close(fd);
    }

    // The door's status once it has ended; -1 when it has not ended within a generous time (it
    // is then killed so the test goes on).
    int EndedStatus(pid_t door) {
        int status = 0;
        for (int waited = 0; waited < 30000; waited += 10) {
            if (waitpid(door, &status, WNOHANG) == door) return status;
            usleep(10000);
        }
        kill(door, SIGKILL);
        waitpid(door, &status, 0);
        return -1;
    }

    termios Modes() {
        termios modes{};
        tcgetattr(slave_, &modes);
        return modes;
    }

    // What the door wrote to its terminal, read on the master side until `size` bytes have come
    // or a generous time has passed.
    std::string Written(std::size_t size) {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (bytes.size() < size && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{master_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0 || (ready.revents & POLLIN) == 0) continue;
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
    const pid_t door = StartDoor(Ending::kNormally);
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
        const pid_t door = StartDoor(Ending::kBySignal);
        EXPECT_EQ(Modes().c_lflag & ICANON, 0u);
        kill(door, signal);
        const int status = EndedStatus(door);
        ASSERT_NE(status, -1) << "the door did not end";
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal);
        EXPECT_EQ(Modes().c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
        // The terminal's output processing (ONLCR, left on) shows the line feed as CR LF.
        std::string reset = "\x18" + std::string(kTerminalResetSequence);
        reset.insert(reset.size() - 1, "\r");
        EXPECT_EQ(Written(reset.size()), reset);
    }
}

// A sysop's terminal that has stopped reading cannot hold a crashing door: the reset is dropped
// where it does not fit, the modes are put back, and the signal still ends the door.
TEST_F(RawTerminalTest, ACrashSignalEndsTheDoorEvenWhenItsTerminalIsFullAndUnread) {
    for (int signal : {SIGSEGV, SIGABRT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
        const pid_t door = StartDoor(Ending::kBySignalUnreadFull);
        EXPECT_EQ(Modes().c_lflag & ICANON, 0u);
        kill(door, signal);
        const int status = EndedStatus(door);
        ASSERT_NE(status, -1) << "the door hung on its full terminal";
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal);
        EXPECT_EQ(Modes().c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
        // The door's own descriptor is left blocking, as it was found.
        EXPECT_EQ(fcntl(slave_, F_GETFL) & O_NONBLOCK, 0);
        tcflush(master_, TCIOFLUSH);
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
}  // namespace marchfield::test
