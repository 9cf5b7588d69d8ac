// The real door started as a BBS starts it: drop files in its folder, the caller on a
// pseudo-terminal named on caller-information line 29, the sysop's console in a tmux pane of
// 80x25.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/DropFileFolder.h"
#include "support/PtyPeer.h"
#include "support/Tmux.h"

namespace marchfield::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kEsc = "\x1b";
const std::string kRed = kEsc + "[1;31;40m";
const std::string kMagenta = kEsc + "[1;35;40m";
const std::string kTitle = "Pinewood Hollow Presents Marchfield";
const std::string kPause = "To Continue.....";

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

class StartUpE2eTest : public ::testing::Test {
  protected:
    StartUpE2eTest() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("marchfield-e2e-" + std::string(test->name()) + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        callerInfo = AdmittedCaller();
        callerInfo[28] = caller.SlavePath();
    }
    ~StartUpE2eTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void WriteDropFiles(bool withConfig = true) {
        if (withConfig) {
            WriteFile(folder / "PINEWOOD.CFG",
                      "Sysop Sam\r\nPinewood Hollow\r\nunused\r\n0\r\n" + minSecurity + "\r\n");
        }
        WriteFile(folder / "LAUNCH.TXT", "CALLINFO.BBS\r\n" + speedOverride + "\r\n");
        WriteFile(folder / "CALLINFO.BBS", JoinLines(callerInfo));
    }

    // The door in a tmux pane, started the way the BBS starts it. Its exit status is written
    // beside the drop files: tmux 3.3 can mark the pane dead when its terminal closes and never
    // collect the status of the program that ran there.
    std::unique_ptr<TmuxSession> StartDoor() {
        return std::make_unique<TmuxSession>(
            Quoted(MARCHFIELD_BINARY) + " LAUNCH.TXT; echo $? > door.status", folder.string(), 80,
            25);
    }

    // The door's exit status once it has ended, -1 when it does not end.
    int ExitStatus() const {
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            const std::string text = ReadWholeFile(folder / "door.status");
            if (!text.empty() && text.back() == '\n') return std::stoi(text);
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    std::string ErrorLog() const { return ReadWholeFile(folder / "PINEWOOD.ERR"); }

    std::filesystem::path folder;
    PtyPeer caller;
    std::array<std::string, 30> callerInfo;
    std::string minSecurity = "10";
    std::string speedOverride;
};

TEST_F(StartUpE2eTest, AnAdmittedCallerGetsTheFormFeedAndTheTitleInColour) {
    WriteDropFiles();
    auto door = StartDoor();
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    const std::string received = caller.Received();
    // The status bar's form feed clears the caller's screen before anything else.
    EXPECT_EQ(received.substr(0, 1), "\f");
    EXPECT_NE(received.find(kMagenta + std::string(13, ' ') + kTitle), std::string::npos)
        << received;
    ASSERT_TRUE(door->WaitForText(kTitle)) << door->Capture();
    // The sysop sees the caller's name and place on the status bar.
    EXPECT_NE(door->Capture().find("JANE CALLER, SPRINGFIELD, IL"), std::string::npos);
}

TEST_F(StartUpE2eTest, ACallerWithoutColourGetsPlainText) {
    callerInfo[5] = "color";
    WriteDropFiles();
    auto door = StartDoor();
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    const std::string received = caller.Received();
    EXPECT_EQ(received.substr(0, 1), "\f");
    EXPECT_NE(received.find(std::string(13, ' ') + kTitle), std::string::npos) << received;
    EXPECT_EQ(received.find(kEsc), std::string::npos) << received;
}

TEST_F(StartUpE2eTest, ARefusedCallerGetsTheRedNoticeAndThePoliteClosing) {
    minSecurity = "11";
    WriteDropFiles();
    auto door = StartDoor();
    ASSERT_TRUE(caller.WaitFor("Reloads")) << caller.Received();
    ASSERT_TRUE(door->WaitForExit());
    EXPECT_EQ(ExitStatus(), 0);
    const std::string received = caller.Received();
    EXPECT_EQ(received.rfind(kRed + "You are not authorized to run this door\r\n\r", 0), 0u)
        << received;
    EXPECT_NE(received.find("Closing The "), std::string::npos);
    EXPECT_NE(received.find(kRed + "Pinewood Hollow"), std::string::npos);
    EXPECT_EQ(received.find(kTitle), std::string::npos);
    // The notice itself has scrolled off the pane by the time the door has ended and its
    // terminal is put back; the closing lines below it are still in view.
    EXPECT_NE(door->Capture().find("Please wait while Pinewood Hollow Reloads"), std::string::npos)
        << door->Capture();
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(StartUpE2eTest, AMissingConfigurationLeavesOneLogLineAndAFailingStatus) {
    WriteDropFiles(false);
    auto door = StartDoor();
    ASSERT_TRUE(door->WaitForExit());
    EXPECT_EQ(ExitStatus(), 66);
    EXPECT_EQ(ErrorLog(), "ERROR # 53  AT  110  IN Marchfield\r\n");
    EXPECT_EQ(caller.Received(), "");
}

TEST_F(StartUpE2eTest, TheCallerHangingUpMidGameEndsTheDoorAtOnce) {
    WriteDropFiles();
    auto door = StartDoor();
    ASSERT_TRUE(caller.WaitFor(kPause));
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor("Do you want instructions ?")) << caller.Received();
    ASSERT_TRUE(caller.WaitForQuiet(200ms, 20s));

    const auto hungUp = Clock::now();
    caller.HangUp();
    ASSERT_TRUE(door->WaitForExit());
    const auto took = Clock::now() - hungUp;
    EXPECT_EQ(ExitStatus(), 0);
    ASSERT_TRUE(door->WaitForText("Carrier Dropped.  Reloading WILDCAT!")) << door->Capture();
    EXPECT_EQ(door->Capture().find("Closing The"), std::string::npos);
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
    auto door = StartDoor();
    ASSERT_TRUE(door->WaitForText(kTitle)) << door->Capture();
    const std::string screen = door->Capture();
    EXPECT_NE(screen.find("EVIL\u2190[2J\u2190]2;owned\u2022"), std::string::npos) << screen;
    EXPECT_NE(screen.find(kTitle), std::string::npos);
}

// ---- lines the door cannot open: the real serial backend, the console discarded

// Starts the door with no terminal at all and waits for its end; its exit status, or -1.
int RunHeadless(const std::filesystem::path& folder) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(folder.c_str()) != 0) _exit(127);
        execl(MARCHFIELD_BINARY, MARCHFIELD_BINARY, "LAUNCH.TXT", static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = Clock::now() + 20s;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
        std::filesystem::remove(folder / "PINEWOOD.ERR");
        callerInfo[28] = c.port;
        speedOverride = c.speed;
        WriteDropFiles();
        EXPECT_EQ(RunHeadless(folder), c.status);
        EXPECT_EQ(ErrorLog(), c.logLine);
    }
    EXPECT_EQ(caller.Received(), "");
}

}  // namespace
}  // namespace marchfield::testing
