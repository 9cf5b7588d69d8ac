// The try-it-yourself way in: `marchfield --listen=PORT CALLINFO.BBS` with the sysop's console in
// one tmux pane, and a real telnet client in another as the caller.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "linux/line/LineSockets.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

bool TelnetClientInstalled() {
    return std::system("command -v telnet > /dev/null 2>&1") == 0;
}

// A loopback port nothing listens on now.
std::string FreePort() {
    std::string bound;
    const SocketResult listener = ListenOn("0", bound);
    EXPECT_GE(listener.fd, 0) << listener.message;
    close(listener.fd);
    return bound.substr(bound.rfind(':') + 1);
}

// The text of the first row of the pane holding `text`, without trailing blanks.
std::string RowWith(TmuxSession& pane, const std::string& text) {
    for (const std::string& row : PaneRows(pane)) {
        if (row.find(text) != std::string::npos)
            return row.substr(0, row.find_last_not_of(' ') + 1);
    }
    return "";
}

class TelnetClientE2eTest : public E2eTest {};

TEST_F(TelnetClientE2eTest, ATelnetCallerPlaysToTheFirstQuestionWithSingleEcho) {
    if (!TelnetClientInstalled()) GTEST_SKIP() << "no telnet client installed";
    CopySample("PINEWOOD.CFG");
    CopySample("CALLINFO.BBS");
    const std::string port = FreePort();
    DoorCommand command;
    command.arguments = {"--listen=" + port, "CALLINFO.BBS"};
    StartInPane(command);
    ASSERT_TRUE(PaneShows("waiting for a telnet caller on 127.0.0.1:" + port));

    TmuxSession telnet("telnet 127.0.0.1 " + port, folder.string());
    ASSERT_TRUE(telnet.WaitForText("To Continue.....")) << telnet.Capture();
    telnet.SendKeys("Enter");
    ASSERT_TRUE(telnet.WaitForText("Do you want instructions ? (Y/N)")) << telnet.Capture();
    telnet.SendLiteral("N");
    // The door echoes the key and the client, asked to leave the echo to the door, does not.
    ASSERT_TRUE(telnet.WaitForText("(Y/N) N")) << telnet.Capture();
    ASSERT_TRUE(PaneShows("Do you want instructions ? (Y/N) N"));
    EXPECT_EQ(RowWith(telnet, "Do you want instructions"),
              "         Do you want instructions ? (Y/N) N")
        << telnet.Capture();
    telnet.SendKeys("Enter");
    ASSERT_TRUE(telnet.WaitForText("THE BATTLE OF BULL RUN")) << telnet.Capture();
    // The sysop's console mirrors the caller's game on this terminal; its status bar names the
    // kind of line, not the sample's line 29.
    ASSERT_TRUE(PaneShows("THE BATTLE OF BULL RUN"));
    EXPECT_EQ(Rows()[23].substr(35, 20), "Baud: 2400   TELNET ") << pane->Capture();

    // The caller leaves: telnet's escape, then quit. The door ends after its one caller.
    telnet.SendKeys("C-]");
    ASSERT_TRUE(telnet.WaitForText("telnet>")) << telnet.Capture();
    telnet.SendLiteral("quit");
    telnet.SendKeys("Enter");
    EXPECT_EQ(ExitStatus(), 0) << pane->Capture();
    EXPECT_TRUE(PaneShows("Carrier Dropped.  Reloading WILDCAT!"));
    EXPECT_EQ(ErrorLog(), "");
}

// The caller's terminal sends its cursor and function keys as escape sequences; the door takes
// each as one key it ignores, so the amount typed after them is read as typed.
TEST_F(TelnetClientE2eTest, CursorAndFunctionKeysBeforeANumberLeaveTheNumberAsTyped) {
    if (!TelnetClientInstalled()) GTEST_SKIP() << "no telnet client installed";
    CopySample("PINEWOOD.CFG");
    CopySample("CALLINFO.BBS");
    const std::string port = FreePort();
    DoorCommand command;
    command.arguments = {"--listen=" + port, "CALLINFO.BBS"};
    StartInPane(command);
    ASSERT_TRUE(PaneShows("waiting for a telnet caller on 127.0.0.1:" + port));

    TmuxSession telnet("telnet 127.0.0.1 " + port, folder.string());
    ASSERT_TRUE(telnet.WaitForText("To Continue.....")) << telnet.Capture();
    telnet.SendKeys("Enter");
    ASSERT_TRUE(telnet.WaitForText("Do you want instructions ? (Y/N)")) << telnet.Capture();
    telnet.SendLiteral("N");
    telnet.SendKeys("Enter");
    ASSERT_TRUE(telnet.WaitForText("THE BATTLE OF BULL RUN")) << telnet.Capture();
    telnet.SendKeys("Enter");
    ASSERT_TRUE(telnet.WaitForText("Spend For Food")) << telnet.Capture();
    // More than the Confederacy has: only an amount read as typed makes the door refuse it.
    telnet.SendKeys("Up");
    telnet.SendKeys("Left");
    telnet.SendKeys("F5");
    telnet.SendLiteral("99999999");
    telnet.SendKeys("Enter");
    ASSERT_TRUE(telnet.WaitForText("Spend For Your Men's Salaries")) << telnet.Capture();
    EXPECT_EQ(RowWith(telnet, "Spend For Food"), "How Much Do You Wish To Spend For Food  99999999")
        << telnet.Capture();
    telnet.SendKeys("Home");
    telnet.SendLiteral("0");
    telnet.SendKeys("Enter");
    ASSERT_TRUE(telnet.WaitForText("Spend For Ammunition")) << telnet.Capture();
    EXPECT_EQ(RowWith(telnet, "Spend For Your Men"),
              "How Much Do You Wish To Spend For Your Men's Salaries  0")
        << telnet.Capture();
    telnet.SendLiteral("0");
    telnet.SendKeys("Enter");
    ASSERT_TRUE(telnet.WaitForText("Think Again ! You Don't have that much !")) << telnet.Capture();
    ASSERT_TRUE(PaneShows("Think Again ! You Don't have that much !"));

    telnet.SendKeys("C-]");
    ASSERT_TRUE(telnet.WaitForText("telnet>")) << telnet.Capture();
    telnet.SendLiteral("quit");
    telnet.SendKeys("Enter");
    EXPECT_EQ(ExitStatus(), 0) << pane->Capture();
}

TEST_F(TelnetClientE2eTest, ADoorWaitingForItsCallerEndsWhenAskedTo) {
    CopySample("PINEWOOD.CFG");
    CopySample("CALLINFO.BBS");
    DoorCommand command;
    const std::string port = FreePort();
    command.arguments = {"--listen=" + port, "CALLINFO.BBS"};
    command.descriptors = {{2, OpenForWriting("stderr.txt")}};
    StartHeadless(command);
    const std::string waiting =
        "marchfield: waiting for a telnet caller on 127.0.0.1:" + port + " (Ctrl-C or ESC: stop)";
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFile("stderr.txt").find(waiting + "\n") != std::string::npos;
    })) << ReadFile("stderr.txt");
    // The sysop's terminal is 80 columns: the line does not wrap, whatever the port.
    EXPECT_LE(waiting.size() + 5 - port.size(), 80u);
    ASSERT_EQ(kill(DoorPid(), SIGTERM), 0);
    // No caller came because the door was asked to end: said on standard error, and no error.
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_NE(
        ReadFile("stderr.txt").find("marchfield: no caller came: the door was asked to end\n"),
        std::string::npos)
        << ReadFile("stderr.txt");
    EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace marchfield::test
