// The real door started as a BBS starts it: drop files in its folder, the caller on a
// pseudo-terminal named on caller-information line 29, the sysop's console in a tmux pane of
// 80x25.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kEsc = "\x1b";
const std::string kRed = kEsc + "[1;31;40m";
const std::string kMagenta = kEsc + "[1;35;40m";
const std::string kTitle = "Pinewood Hollow Presents Marchfield";
const std::string kPause = "To Continue.....";

using StartUpE2eTest = E2eTest;

TEST_F(StartUpE2eTest, AnAdmittedCallerGetsTheFormFeedAndTheTitleInColour) {
    WriteDropFiles();
    StartInPane();
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    const std::string received = caller.Received();
    // The status bar's form feed clears the caller's screen before anything else.
    EXPECT_EQ(received.substr(0, 1), "\f");
    EXPECT_NE(received.find(kMagenta + std::string(13, ' ') + kTitle), std::string::npos)
        << received;
    ASSERT_TRUE(pane->WaitForText(kTitle)) << pane->Capture();
    // The sysop sees the caller's name and place on the status bar.
    EXPECT_NE(pane->Capture().find("JANE CALLER, SPRINGFIELD, IL"), std::string::npos);
}

TEST_F(StartUpE2eTest, ACallerWithoutColourGetsPlainText) {
    callerInfo[5] = "color";
    WriteDropFiles();
    StartInPane();
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    const std::string received = caller.Received();
    EXPECT_EQ(received.substr(0, 1), "\f");
    EXPECT_NE(received.find(std::string(13, ' ') + kTitle), std::string::npos) << received;
    EXPECT_EQ(received.find(kEsc), std::string::npos) << received;
}

TEST_F(StartUpE2eTest, ARefusedCallerGetsTheRedNoticeAndThePoliteClosing) {
    config[4] = "11";
    WriteDropFiles();
    StartInPane();
    ASSERT_TRUE(caller.WaitFor("Reloads")) << caller.Received();
    ASSERT_TRUE(pane->WaitForExit());
    EXPECT_EQ(ExitStatus(), 0);
    const std::string received = caller.Received();
    EXPECT_EQ(received.rfind(kRed + "You are not authorized to run this door\r\n\r", 0), 0u)
        << received;
    EXPECT_NE(received.find("Closing The "), std::string::npos);
    EXPECT_NE(received.find(kRed + "Pinewood Hollow"), std::string::npos);
    EXPECT_EQ(received.find(kTitle), std::string::npos);
    // The notice itself has scrolled off the pane by the time the door has ended and its
    // terminal is put back; the closing lines below it are still in view.
    EXPECT_NE(pane->Capture().find("Please wait while Pinewood Hollow Reloads"), std::string::npos)
        << pane->Capture();
    EXPECT_EQ(ErrorLog(), "");
}

// A caller-information file names the caller's device and keeps the console on the sysop's
// terminal whether its name says what it is or --dropfile leaves that to what it holds.
TEST_F(StartUpE2eTest, ACallerInformationFileKeepsTheConsoleOnThisTerminalHoweverItIsNamed) {
    config[4] = "11";
    WriteDropFiles();
    WriteFile("node7.txt", ReadFile("CALLINFO.BBS"));
    const struct {
        std::string argument;
        std::string shownName;
    } cases[] = {
        {"CALLINFO.BBS", "CALLINFO.BBS"},
        {"--dropfile=node7.txt", "node7.txt"},
    };
    std::size_t runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        ++runs;
        DoorCommand command;
        command.arguments = {c.argument};
        command.redirections = "2> stderr.txt";
        StartInPane(command);
        ASSERT_TRUE(WaitUntil([&] { return CountOf(caller.Received(), "Reloads") == runs; }))
            << caller.Received();
        ASSERT_TRUE(pane->WaitForExit());
        EXPECT_EQ(ExitStatus(), 0);
        EXPECT_NE(pane->Capture().find("Please wait while Pinewood Hollow Reloads"),
                  std::string::npos)
            << pane->Capture();
        EXPECT_EQ(ReadFile("stderr.txt"),
                  "marchfield: drop file " + c.shownName + "; line: device " + caller.SlavePath() +
                      ", no telnet (found by the drop file's port); console: this terminal\n");
        EXPECT_EQ(ErrorLog(), "");
    }
}

TEST_F(StartUpE2eTest, AMissingConfigurationLeavesOneLogLineAndAFailingStatus) {
    WriteDropFiles(false);
    StartInPane();
    ASSERT_TRUE(pane->WaitForExit());
    EXPECT_EQ(ExitStatus(), 66);
    EXPECT_EQ(ErrorLog(), "ERROR # 53  AT  110  IN Marchfield\r\n");
    EXPECT_EQ(caller.Received(), "");
}

TEST_F(StartUpE2eTest, TheCallerHangingUpMidGameEndsTheDoorAtOnce) {
    WriteDropFiles();
    StartInPane();
    ASSERT_TRUE(caller.WaitFor(kPause));
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor("Do you want instructions ?")) << caller.Received();
    ASSERT_TRUE(caller.WaitForQuiet(200ms, 20s));

    const auto hungUp = Clock::now();
    caller.HangUp();
    ASSERT_TRUE(pane->WaitForExit());
    const auto took = Clock::now() - hungUp;
    EXPECT_EQ(ExitStatus(), 0);
    ASSERT_TRUE(pane->WaitForText("Carrier Dropped.  Reloading WILDCAT!")) << pane->Capture();
    EXPECT_EQ(pane->Capture().find("Closing The"), std::string::npos);
    // Far inside the test's deadline; the door itself notices within a tick or two.
    EXPECT_LT(took, 10s);
    std::cout << "door ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms after the hang-up\n";
}

// Drop-file text reaches the sysop's terminal as glyphs: a caller name full of terminal controls
// neither clears the pane nor retitles it.
TEST_F(StartUpE2eTest, ControlsInTheDropFilesAreDrawnAsGlyphsOnTheConsole) {
    callerInfo[0] = "EVIL\x1b[2J\x1b]2;owned\x07";
    WriteDropFiles();
    StartInPane();
    ASSERT_TRUE(pane->WaitForText(kTitle)) << pane->Capture();
    const std::string screen = pane->Capture();
    EXPECT_NE(screen.find("EVIL\u2190[2J\u2190]2;owned\u2022"), std::string::npos) << screen;
    EXPECT_NE(screen.find(kTitle), std::string::npos);
}

// ---- lines the door cannot open: the real serial backend, the console discarded

TEST_F(StartUpE2eTest, ALineThatCannotBeOpenedEndsWithOneLogLine) {
    struct Case {
        const char* name;
        std::string port;
        std::string speed;
        std::string logLine;
        int status;
    };
    const std::string pty = caller.SlavePath();
    const std::vector<Case> cases = {
        {"no device named", "", "", "ERROR # 68  AT  141  IN Marchfield\r\n", 69},
        {"not a terminal", "/dev/null", "", "ERROR # 68  AT  141  IN Marchfield\r\n", 69},
        {"no such device", "/dev/marchfield-none", "", "ERROR # 53  AT  141  IN Marchfield\r\n",
         66},
        {"a port the machine lacks", "COM9", "", "ERROR # 68  AT  141  IN Marchfield\r\n", 69},
        {"a speed that is no number", pty, "abc", "ERROR # 68  AT  140  IN Marchfield\r\n", 69},
        {"a speed no line takes", pty, "1234", "ERROR # 68  AT  141  IN Marchfield\r\n", 69},
        {"a megabyte of port name", std::string(1 << 20, 'P'), "",
         "ERROR # 68  AT  141  IN Marchfield\r\n", 69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Path("PINEWOOD.ERR"));
        callerInfo[28] = c.port;
        speedOverride = c.speed;
        WriteDropFiles();
        StartHeadless();
        EXPECT_EQ(ExitStatus(), c.status);
        EXPECT_EQ(ErrorLog(), c.logLine);
    }
    EXPECT_EQ(caller.Received(), "");
}

}  // namespace
}  // namespace marchfield::test
