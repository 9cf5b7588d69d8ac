// Signals that reach the real door: asked to end at a prompt, in a chat and in the sysop's shell,
// the door leaves through its one way out with the sysop's terminal exactly as it found it; the
// sysop's terminal closing leaves the caller's game going; a hang-up of the caller's own terminal
// ends the door as a hang-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

const std::string kPause = "To Continue.....";
const std::string kInstructions = "Do you want instructions ?";
const std::string kCarrierNotice = "Carrier Dropped.  Reloading WILDCAT!";

// The processes whose parent is `pid`.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == pid) children.push_back(std::stoi(name));
    }
    return children;
}

bool Gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// Someone else writes on the sysop's terminal: the screen no longer shows the door's console.
void Scribble(const std::string& tty) {
    const int fd = open(tty.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    const std::string text = "\x1b[2J\x1b[5;5HSCRIBBLED-OVER";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

class SignalsE2eTest : public E2eTest {
  protected:
    SignalsE2eTest() { WriteDropFiles(); }

    // The door in a pane whose terminal modes are noted before and after it, and whose whole
    // screen is scrolled by the lines printed after it.
    void StartWithModesNoted() {
        DoorCommand command;
        command.before = "stty -g > before.txt";
        command.after = "stty -g > after.txt; seq 1 40";
        StartInPane(command);
        ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
        ASSERT_TRUE(PaneShows(kPause));
    }

    // The signal, then the end through the return to the BBS's hang-up path.
    void ExpectEndedBy(int signal, const std::string& receivedBefore) {
        const pid_t door = DoorPid();
        ASSERT_GT(door, 0);
        ASSERT_EQ(kill(door, signal), 0);
        EXPECT_EQ(ExitStatus(), 0) << pane->Capture();
        ASSERT_TRUE(WaitUntil([&] { return !ReadFile("after.txt").empty(); })) << pane->Capture();
        EXPECT_EQ(ReadFile("after.txt"), ReadFile("before.txt"));
        EXPECT_FALSE(ReadFile("before.txt").empty());
        // Nothing more reached the caller: no closing lines for one the door takes to be gone.
        EXPECT_EQ(caller.Received(), receivedBefore);
        // The whole screen scrolls again: the lines printed after the door reach the last row.
        ASSERT_TRUE(PaneShows("40"));
        const std::vector<std::string> rows = Rows();
        EXPECT_TRUE(rows[22] == "40" || rows[23] == "40") << pane->Capture();
        EXPECT_EQ(pane->Capture().find("Time Left:"), std::string::npos) << pane->Capture();
    }
};

TEST_F(SignalsE2eTest, TermAndIntAtAPromptEndTheDoorAsAHangUp) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        StartWithModesNoted();
        const std::string received = caller.Received();
        ExpectEndedBy(signal, received);
        std::filesystem::remove(Path("after.txt"));
        pane.reset();
    }
}

TEST_F(SignalsE2eTest, TermInAChatEndsTheDoorAsAHangUp) {
    StartWithModesNoted();
    pane->SendKeys("F7");
    ASSERT_TRUE(caller.WaitFor("and we are now in CHAT mode")) << caller.Received();
    ASSERT_TRUE(PaneShows("Press [F8] to end CHAT"));
    caller.Send("hi");
    ASSERT_TRUE(PaneShows("hi"));
    const std::string received = caller.Received();
    ExpectEndedBy(SIGTERM, received);
}

TEST_F(SignalsE2eTest, TermAndIntDuringTheShellHangUpTheShellFirst) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        StartWithModesNoted();
        pane->SendKeys("M-d");
        ASSERT_TRUE(PaneShows("Type EXIT to return"));
        ASSERT_TRUE(caller.WaitFor("has dropped to DOS.  One moment, please")) << caller.Received();
        pane->SendLiteral("echo shell-$((6*7))");
        pane->SendKeys("Enter");
        ASSERT_TRUE(PaneShows("shell-42"));
        const pid_t door = DoorPid();
        const std::vector<pid_t> shells = ChildrenOf(door);
        ASSERT_EQ(shells.size(), 1u);
        const std::string received = caller.Received();
        ASSERT_EQ(kill(door, signal), 0);
        EXPECT_EQ(ExitStatus(), 0) << pane->Capture();
        EXPECT_TRUE(WaitUntil([&] { return Gone(shells[0]); })) << "the shell was left behind";
        ASSERT_TRUE(WaitUntil([&] { return !ReadFile("after.txt").empty(); })) << pane->Capture();
        EXPECT_EQ(ReadFile("after.txt"), ReadFile("before.txt"));
        // The caller is not sent the return notice of a shell that never returned.
        EXPECT_EQ(caller.Received(), received);
        ASSERT_TRUE(PaneShows("40"));
        std::filesystem::remove(Path("after.txt"));
        pane.reset();
    }
}

// Killing the tmux server hangs up the terminal that is the door's console and controlling
// terminal: the door goes on without a console and the caller plays to the end of the game.
TEST_F(SignalsE2eTest, TheSysopsTerminalClosedMidGameLeavesTheCallerPlaying) {
    StartInPane();
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    const pid_t door = DoorPid();
    ASSERT_GT(door, 0);
    pane.reset();
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
    caller.Send("N\r");
    ASSERT_TRUE(caller.WaitFor("THE BATTLE OF BULL RUN")) << caller.Received();
    // Nothing spent and the surrender: the war ends at once.
    caller.Send("\r0\r0\r0\r5\r");
    ASSERT_TRUE(caller.WaitFor("Reloads")) << caller.Received();
    EXPECT_NE(caller.Received().find("THE CONFEDERACY HAS SURRENDERED"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return Gone(door); })) << "the door did not end";
}

// A board that runs the door on the caller's pseudo-terminal makes it the door's controlling
// terminal: a SIGHUP is then the caller hanging up.
TEST_F(SignalsE2eTest, HangUpOfTheCallersOwnTerminalEndsTheDoor) {
    const int terminal = open(caller.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    DoorCommand command;
    command.arguments = {"--stdio", "LAUNCH.TXT"};
    command.controllingTerminal = caller.SlavePath();
    command.descriptors = {{0, terminal}, {1, terminal}};
    StartHeadless(command);
    close(terminal);
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    const std::string received = caller.Received();
    ASSERT_EQ(kill(DoorPid(), SIGHUP), 0);
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(caller.Received(), received);
    EXPECT_EQ(ErrorLog(), "");
}

// A resize (or anything else that may have changed what the terminal shows) repaints the whole
// console from the model.
TEST_F(SignalsE2eTest, WinchRepaintsTheWholeConsole) {
    StartWithModesNoted();
    Scribble(pane->PaneTty());
    ASSERT_TRUE(PaneShows("SCRIBBLED-OVER"));
    ASSERT_EQ(kill(DoorPid(), SIGWINCH), 0);
    ASSERT_TRUE(WaitUntil([&] { return pane->Capture().find("SCRIBBLED") == std::string::npos; }))
        << pane->Capture();
    EXPECT_TRUE(PaneShows(kPause));
    EXPECT_TRUE(PaneShows("Time Left:"));
}

// The signals the door has no use for neither kill it nor disturb the game.
TEST_F(SignalsE2eTest, UnusedSignalsAreIgnored) {
    StartWithModesNoted();
    const pid_t door = DoorPid();
    for (const int signal :
         {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE, SIGXFSZ, SIGRTMIN, SIGRTMAX}) {
        ASSERT_EQ(kill(door, signal), 0) << strsignal(signal);
    }
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
    EXPECT_FALSE(Gone(door));
    const std::string received = caller.Received();
    ExpectEndedBy(SIGTERM, received);
}

}  // namespace
}  // namespace marchfield::test
