// The sysop's side of the real door: its console in a tmux pane of 80x25, a caller on a
// pseudo-terminal, and the sysop's keys typed into the pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/PtyPeer.h"
#include "support/Tmux.h"
#include "support/VtScreen.h"

namespace marchfield::testing {
namespace {

using namespace std::chrono_literals;

const std::string kEsc = "\x1b";
const std::string kRed = kEsc + "[1;31;40m";
const std::string kPause = "To Continue.....";
const std::string kInstructions = "Do you want instructions ?";
const std::string kKeysText =
    "[F2]..User Stats   [F7]..Chat  [F10]..Dump User  [Alt-D]..DOS   Time Left:";

// The terminal's colour numbers for the PC colours of the bar.
constexpr int kBlack = 0;
constexpr int kBrightYellow = 11;
constexpr int kBrightMagenta = 13;
constexpr int kBrightWhite = 15;

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// Polls `condition` until it holds; false after 20 seconds.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// The pane as cells: each captured row is played into a screen at its own row, so the colours
// tmux reports carry over from one row to the next as they do in the capture.
VtScreen PaneCells(TmuxSession& pane) {
    VtScreen screen;
    std::istringstream rows(pane.Capture(true));
    int row = 1;
    for (std::string text; row <= 25 && std::getline(rows, text); ++row) {
        screen.Feed(kEsc + "[" + std::to_string(row) + ";1H" + text);
    }
    return screen;
}

std::vector<std::string> PaneRows(TmuxSession& pane) {
    std::vector<std::string> rows;
    std::istringstream lines(pane.Capture());
    for (std::string text; std::getline(lines, text);) rows.push_back(text);
    rows.resize(25);
    return rows;
}

// The figure after "Time Left: " on the pane's last row, or -1 when there is none.
int TimeLeftShown(TmuxSession& pane) {
    const std::string last = PaneRows(pane)[24];
    const std::size_t at = last.find("Time Left: ");
    if (at == std::string::npos) return -1;
    const std::string figure = last.substr(at + 11);
    if (figure.empty() || figure.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(figure);
}

class SysopE2eTest : public ::testing::Test {
  protected:
    SysopE2eTest() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("marchfield-sysop-" + std::string(test->name()) + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::array<std::string, 30> info;
        for (int i = 0; i < 30; ++i) info[i] = "LINE " + std::to_string(i + 1);
        info[0] = "JANE CALLER";
        info[1] = "0";  // 2400 bits per second
        info[2] = "SPRINGFIELD, IL";
        info[3] = "10";
        info[4] = "45";  // minutes left
        info[5] = "COLOR";
        info[6] = "Sumter#1";
        info[26] = "8N1";
        info[27] = "REMOTE";
        info[28] = caller.SlavePath();
        std::string lines;
        for (const std::string& line : info) lines += line + "\r\n";
        WriteFile(folder / "CALLINFO.BBS", lines);
        WriteFile(folder / "LAUNCH.TXT", "CALLINFO.BBS\r\n\r\n");
        WriteFile(folder / "PINEWOOD.CFG", "Sysop Sam\r\nPinewood Hollow\r\nunused\r\n0\r\n10\r\n");
    }
    ~SysopE2eTest() override {
        door.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The door started as the BBS starts it, waiting at the title screen's pause on both sides.
    void StartAtTheTitle() {
        // The shell in the pane records the door's exit status: tmux does not always collect it.
        door = std::make_unique<TmuxSession>(
            "'" + std::string(MARCHFIELD_BINARY) + "' LAUNCH.TXT; echo $? > exit-status",
            folder.string(), 80, 25);
        ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
        ASSERT_TRUE(door->WaitForText(kPause)) << door->Capture();
    }

    // The door's exit status once it has ended; -1 when it has not within 20 seconds. The caller
    // goes on reading meanwhile, as a caller's terminal does.
    int ExitStatus() {
        std::string status;
        WaitUntil([&] {
            caller.Received();
            std::ifstream file(folder / "exit-status");
            std::getline(file, status);
            return file.good();
        });
        return status.empty() ? -1 : std::stoi(status);
    }

    // The caller ends the title's pause and the game asks its first question on both screens.
    void ExpectTheGameGoesOn() {
        caller.Send("\r");
        EXPECT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
        EXPECT_TRUE(door->WaitForText(kInstructions)) << door->Capture();
    }

    std::filesystem::path folder;
    PtyPeer caller;
    std::unique_ptr<TmuxSession> door;
};

TEST_F(SysopE2eTest, TheStatusBarAsTheSysopSeesItAndTheTimeKeys) {
    StartAtTheTitle();
    const VtScreen pane = PaneCells(*door);

    const std::string port = caller.SlavePath().substr(0, 7);  // the door's name covers the rest
    struct Field {
        int row, column;
        std::string text;
        int foreground;
    };
    for (const Field& field : std::vector<Field>{{24, 1, "JANE CALLER, SPRINGFIELD, IL", kBlack},
                                                 {24, 36, "Baud:", kBrightWhite},
                                                 {24, 42, "2400", kBlack},
                                                 {24, 49, port, kBlack},
                                                 {24, 56, "Marchfield", kBrightYellow},
                                                 {25, 1, kKeysText, kBrightWhite}}) {
        EXPECT_EQ(pane.RowText(field.row).substr(field.column - 1, field.text.size()), field.text)
            << pane.RowText(field.row);
        for (std::size_t i = 0; i < field.text.size(); ++i) {
            const VtCell& cell = pane.At(field.row, field.column + static_cast<int>(i));
            EXPECT_EQ(cell.background, kBrightMagenta) << field.text << " at " << i;
            if (field.text[i] != ' ') {
                EXPECT_EQ(cell.foreground, field.foreground) << field.text;
            }
        }
    }
    // The gaps between the fields are magenta too.
    for (int column : {30, 41, 48}) EXPECT_EQ(pane.At(24, column).background, kBrightMagenta);

    // 45 minutes, or 44 when a minute boundary passed since the start, in black from column 76.
    const int minutes = TimeLeftShown(*door);
    ASSERT_TRUE(minutes == 45 || minutes == 44) << door->Capture();
    for (int column = 75; column <= 77; ++column) {
        EXPECT_EQ(pane.At(25, column).background, kBrightMagenta);
    }
    EXPECT_EQ(pane.At(25, 76).foreground, kBlack);
    EXPECT_EQ(pane.At(25, 77).foreground, kBlack);

    // The sysop's time keys redraw the figure at once; each step may also lose the minute that
    // passes meanwhile.
    int expected = minutes;
    for (const char* keyName : {"Down", "Down", "Up"}) {
        expected += std::string(keyName) == "Down" ? -5 : 5;
        door->SendKeys(keyName);
        ASSERT_TRUE(WaitUntil([&] {
            const int shown = TimeLeftShown(*door);
            return shown == expected || shown == expected - 1;
        })) << keyName
            << " wanted " << expected << "\n"
            << door->Capture();
        expected = TimeLeftShown(*door);
    }
    // Down from the figure the bar shows until the time is gone: the door ends politely.
    for (int presses = expected / 5 + 1; presses > 0; --presses) door->SendKeys("Down");
    EXPECT_EQ(ExitStatus(), 0) << door->Capture();
    EXPECT_TRUE(caller.WaitFor("Closing The ")) << caller.Received();
}

TEST_F(SysopE2eTest, ChatKeysAppearOnBothScreensAndTheGameGoesOn) {
    StartAtTheTitle();
    door->SendKeys("F7");
    ASSERT_TRUE(caller.WaitFor("This is Sysop Sam, and we are now in CHAT mode"))
        << caller.Received();
    ASSERT_TRUE(door->WaitForText("Sysop Sam, Press [F8] to end CHAT")) << door->Capture();

    // Each side waits for the other's keys: keys of both sides in one poll leave only the
    // caller's.
    const std::string opened = "CHAT mode\r\n\r\r\n\r";
    door->SendLiteral("hi");
    ASSERT_TRUE(caller.WaitFor(opened + "hi")) << caller.Received();
    caller.Send("yo");
    // The chat's echo carries no colour sequence.
    ASSERT_TRUE(caller.WaitFor(opened + "hiyo")) << caller.Received();
    ASSERT_TRUE(door->WaitForText("\nhiyo")) << door->Capture();

    door->SendKeys("F8");
    ASSERT_TRUE(caller.WaitFor("You may now resume")) << caller.Received();
    ASSERT_TRUE(door->WaitForText("You may now resume")) << door->Capture();
    // The chat ends after the next key, which is still echoed on both screens.
    caller.Send("k");
    ASSERT_TRUE(caller.WaitFor("You may now resume\r\n\r \r\n\rk")) << caller.Received();
    ASSERT_TRUE(door->WaitForText("You may now resume\n\nk\n")) << door->Capture();

    ExpectTheGameGoesOn();
}

TEST_F(SysopE2eTest, AltDOpensAShellAndExitComesBackToTheGame) {
    StartAtTheTitle();
    door->SendKeys("M-d");
    ASSERT_TRUE(door->WaitForText("Type EXIT to return")) << door->Capture();
    ASSERT_TRUE(caller.WaitFor(kRed + "Sysop Sam has dropped to DOS.  One moment, please\r\n\r"))
        << caller.Received();
    // The shell is ready once its prompt stands below the door's hint.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> rows = PaneRows(*door);
        for (std::size_t row = 1; row < rows.size(); ++row) {
            if (rows[row].find_first_not_of(' ') != std::string::npos) return true;
        }
        return false;
    })) << door->Capture();
    // The sysop's keys go to the shell now, not to the door.
    door->SendLiteral("echo shell-$((6*7))");
    door->SendKeys("Enter");
    ASSERT_TRUE(door->WaitForText("shell-42")) << door->Capture();
    door->SendLiteral("exit");
    door->SendKeys("Enter");

    ASSERT_TRUE(caller.WaitFor("Sysop Sam has returned, you may now continue"))
        << caller.Received();
    ASSERT_TRUE(door->WaitForText(kKeysText)) << door->Capture();
    const std::string received = caller.Received();
    EXPECT_NE(received.find("One moment, please\r\n\r\f\r\n\rSysop Sam has returned, you may now "
                            "continue\r\n\r\r\n\r"),
              std::string::npos)
        << received;
    EXPECT_EQ(received.find("shell-42"), std::string::npos);
    // The whole console was repainted: nothing of the shell is left on it.
    const std::string screen = door->Capture();
    EXPECT_EQ(screen.find("Type EXIT"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("shell-42"), std::string::npos) << screen;
    EXPECT_NE(screen.find("JANE CALLER, SPRINGFIELD, IL"), std::string::npos) << screen;
    // The keyboard is raw again: a cursor key reaches the door at once, without ENTER.
    const int before = TimeLeftShown(*door);
    door->SendKeys("Up");
    EXPECT_TRUE(WaitUntil([&] { return TimeLeftShown(*door) >= before + 4; })) << door->Capture();

    ExpectTheGameGoesOn();
}

TEST_F(SysopE2eTest, F10DumpsTheCaller) {
    StartAtTheTitle();
    door->SendKeys("F10");
    ASSERT_TRUE(caller.WaitFor("Sorry again.")) << caller.Received();
    ASSERT_TRUE(door->WaitForText("Pinewood Hollow.  Sorry again.")) << door->Capture();
    EXPECT_TRUE(door->WaitForText("We're sorry, but an unexpected system event has"));

    caller.Send("\r");
    EXPECT_EQ(ExitStatus(), 0) << door->Capture();
    const std::string received = caller.Received();
    EXPECT_NE(received.find("DOOR will terminate and you will be returned to"), std::string::npos);
    EXPECT_EQ(received.find("Closing The "), std::string::npos) << received;
}

}  // namespace
}  // namespace marchfield::testing
