// The real door with a sysop's terminal that stops draining (a frozen window, a stalled link):
// its console is a pseudo-terminal whose master the test fills and then does not read, the caller
// is on another. The caller's game must not notice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

using namespace std::chrono_literals;

const std::string kPause = "To Continue.....";
const std::string kInstructions = "Do you want instructions ?";

class StalledConsoleE2eTest : public E2eTest {
  protected:
    StalledConsoleE2eTest() {
        WriteDropFiles();
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        char path[256];
        EXPECT_EQ(openpty(&master_, &slave_, path, nullptr, &size), 0);
        slavePath_ = path;
        fcntl(master_, F_SETFL, O_NONBLOCK);
        // The terminal takes what it can hold and then nothing more.
        const int filler = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        const std::string block(4096, 'x');
        while (write(filler, block.data(), block.size()) > 0) filled_ += block.size();
        EXPECT_EQ(errno, EAGAIN);
        close(filler);
    }
    ~StalledConsoleE2eTest() override {
        close(master_);
        close(slave_);
    }

    // The door as a board starts it from the sysop's terminal: that terminal is its controlling
    // terminal and its standard input and output.
    void StartOnTheStalledConsole() {
        DoorCommand command;
        command.descriptors = {{0, slave_}, {1, slave_}};
        command.controllingTerminal = slavePath_;
        StartHeadless(command);
        ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    }

    // The terminal reads again: everything it is sent is played on `screen`; true once the
    // screen shows `text`.
    bool ConsoleShows(VtScreen& screen, const std::string& text) {
        return WaitUntil([&] {
            char buffer[65536];
            for (;;) {
                const ssize_t count = read(master_, buffer, sizeof buffer);
                if (count <= 0) break;
                screen.Feed(std::string_view(buffer, static_cast<std::size_t>(count)));
            }
            return RowOf(screen, text) != 0;
        });
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::size_t filled_ = 0;
};

TEST_F(StalledConsoleE2eTest, TheCallersGameGoesOnToItsEnd) {
    ASSERT_GT(filled_, 0u);
    StartOnTheStalledConsole();
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
    caller.Send("N\r");
    ASSERT_TRUE(caller.WaitFor("THE BATTLE OF BULL RUN")) << caller.Received();
    caller.Send("\r0\r0\r0\r5\r");  // nothing spent, and the surrender
    ASSERT_TRUE(caller.WaitFor("THE CONFEDERACY HAS SURRENDERED")) << caller.Received();
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_NE(caller.Received().find("Closing The "), std::string::npos);
}

TEST_F(StalledConsoleE2eTest, AHangUpIsSeenAtOnce) {
    StartOnTheStalledConsole();
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
    ASSERT_TRUE(caller.WaitForQuiet(200ms, 20s));
    caller.HangUp();
    EXPECT_EQ(ExitStatus(), 0);
}

// A crash with the sysop's terminal full and unread: the door cannot wait there to put the screen
// back, so it drops what does not fit, puts the modes back and still dies by its signal.
TEST_F(StalledConsoleE2eTest, ACrashSignalStillEndsTheDoor) {
    StartOnTheStalledConsole();
    ASSERT_EQ(kill(DoorPid(), SIGQUIT), 0);
    EXPECT_EQ(ExitStatus(), 128 + SIGQUIT);
    termios modes{};
    ASSERT_EQ(tcgetattr(slave_, &modes), 0);
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
}

// Once the terminal drains, it is brought up to date from the console's model: the screen the
// sysop missed is drawn whole, and the game's next screen after it.
TEST_F(StalledConsoleE2eTest, ATerminalThatDrainsAgainCatchesUp) {
    StartOnTheStalledConsole();
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();

    VtScreen screen;
    caller.Send("N\r");
    ASSERT_TRUE(ConsoleShows(screen, "THE BATTLE OF BULL RUN")) << screen.RowText(1);
    EXPECT_EQ(screen.Unexpected(), std::vector<std::string>{});
    EXPECT_EQ(RowOf(screen, "Time Left:"), 25);
    EXPECT_EQ(screen.At(25, 1).background, 13);  // the status bar in its bright magenta
    caller.Send("\r0\r0\r0\r5\r");
    ASSERT_TRUE(ConsoleShows(screen, "THE CONFEDERACY HAS SURRENDERED"));
    EXPECT_EQ(ExitStatus(), 0);
}

}  // namespace
}  // namespace marchfield::test
