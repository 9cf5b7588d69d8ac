// The sysop's side of the real door: its console in a tmux pane of 80x25, a caller on a
// pseudo-terminal, and the sysop's keys typed into the pane.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/E2eTest.h"

namespace marchfield::test {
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

class SysopE2eTest : public E2eTest {
  protected:
    SysopE2eTest() { WriteDropFiles(); }

    // The door started as the BBS starts it, waiting at the title screen's pause on both sides.
    void StartAtTheTitle() {
        StartInPane();
        ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
        ASSERT_TRUE(PaneShows(kPause));
    }

    // The caller ends the title's pause and the game asks its first question on both screens.
    void ExpectTheGameGoesOn() {
        caller.Send("\r");
        EXPECT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
        EXPECT_TRUE(PaneShows(kInstructions));
    }
};

TEST_F(SysopE2eTest, TheStatusBarAsTheSysopSeesItAndTheTimeKeys) {
    StartAtTheTitle();
    const VtScreen cells = Cells();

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
        EXPECT_EQ(cells.RowText(field.row).substr(field.column - 1, field.text.size()), field.text)
            << cells.RowText(field.row);
        for (std::size_t i = 0; i < field.text.size(); ++i) {
            const VtCell& cell = cells.At(field.row, field.column + static_cast<int>(i));
            EXPECT_EQ(cell.background, kBrightMagenta) << field.text << " at " << i;
            if (field.text[i] != ' ') {
                EXPECT_EQ(cell.foreground, field.foreground) << field.text;
            }
        }
    }
    // The gaps between the fields are magenta too.
    for (int column : {30, 41, 48}) EXPECT_EQ(cells.At(24, column).background, kBrightMagenta);

    // 45 minutes, or 44 when a minute boundary passed since the start, in black from column 76.
    const int minutes = TimeLeftShown(*pane);
    ASSERT_TRUE(minutes == 45 || minutes == 44) << pane->Capture();
    for (int column = 75; column <= 77; ++column) {
        EXPECT_EQ(cells.At(25, column).background, kBrightMagenta);
    }
    EXPECT_EQ(cells.At(25, 76).foreground, kBlack);
    EXPECT_EQ(cells.At(25, 77).foreground, kBlack);

    // The sysop's time keys redraw the figure at once; each step may also lose the minute that
    // passes meanwhile.
    int expected = minutes;
    for (const char* keyName : {"Down", "Down", "Up"}) {
        expected += std::string(keyName) == "Down" ? -5 : 5;
        pane->SendKeys(keyName);
        ASSERT_TRUE(WaitUntil([&] {
            const int shown = TimeLeftShown(*pane);
            return shown == expected || shown == expected - 1;
        })) << keyName
            << " wanted " << expected << "\n"
            << pane->Capture();
        expected = TimeLeftShown(*pane);
    }
    // Down from the figure the bar shows until the time is gone: the door ends politely.
    for (int presses = expected / 5 + 1; presses > 0; --presses) pane->SendKeys("Down");
    EXPECT_EQ(ExitStatus(), 0) << pane->Capture();
    EXPECT_TRUE(caller.WaitFor("Closing The ")) << caller.Received();
}

TEST_F(SysopE2eTest, ChatKeysAppearOnBothScreensAndTheGameGoesOn) {
    StartAtTheTitle();
    pane->SendKeys("F7");
    ASSERT_TRUE(caller.WaitFor("This is Sysop Sam, and we are now in CHAT mode"))
        << caller.Received();
    ASSERT_TRUE(pane->WaitForText("Sysop Sam, Press [F8] to end CHAT")) << pane->Capture();

    // Each side waits for the other's keys: keys of both sides in one poll leave only the
    // caller's.
    const std::string opened = "CHAT mode\r\n\r\r\n\r";
    pane->SendLiteral("hi");
    ASSERT_TRUE(caller.WaitFor(opened + "hi")) << caller.Received();
    caller.Send("yo");
    // The chat's echo carries no colour sequence.
    ASSERT_TRUE(caller.WaitFor(opened + "hiyo")) << caller.Received();
    ASSERT_TRUE(pane->WaitForText("\nhiyo")) << pane->Capture();

    pane->SendKeys("F8");
    ASSERT_TRUE(caller.WaitFor("You may now resume")) << caller.Received();
    ASSERT_TRUE(pane->WaitForText("You may now resume")) << pane->Capture();
    // The chat ends after the next key, which is still echoed on both screens.
    caller.Send("k");
    ASSERT_TRUE(caller.WaitFor("You may now resume\r\n\r \r\n\rk")) << caller.Received();
    ASSERT_TRUE(pane->WaitForText("You may now resume\n\nk\n")) << pane->Capture();

    ExpectTheGameGoesOn();
}

// Backspace as the Linux telnet clients send it (DEL) and as the sysop's keyboard sends it: each
// erases the key before it on both screens, and the reply is what is left.
TEST_F(SysopE2eTest, BackspaceFromTheCallerAndTheSysopErasesOnBothScreens) {
    StartAtTheTitle();
    caller.Send("\r");
    // The end of the question as each screen has it.
    const std::string asked = kRed + "/" + kEsc + "[1;37;40mN" + kRed + ") ";
    const std::string shown = kInstructions + " (Y/N)";
    ASSERT_TRUE(caller.WaitFor(asked)) << caller.Received();
    ASSERT_TRUE(PaneShows(shown));
    const std::size_t prompt = caller.Received().find(asked) + asked.size();

    // Each side waits for the other's keys: keys of both sides in one poll leave only the
    // caller's.
    caller.Send("x\x7f");
    ASSERT_TRUE(caller.WaitFor(asked + "x\b \b")) << caller.Received();
    pane->SendLiteral("y");
    ASSERT_TRUE(caller.WaitFor(asked + "x\b \by")) << caller.Received();
    pane->SendKeys("BSpace");
    ASSERT_TRUE(caller.WaitFor(asked + "x\b \by\b \b")) << caller.Received();
    ASSERT_TRUE(WaitUntil([&] {
        const VtScreen cells = Cells();
        const std::string row = cells.RowText(RowOf(cells, shown));
        return row.substr(row.find(shown) + shown.size()).find_first_not_of(' ') ==
               std::string::npos;
    })) << pane->Capture();

    // What is left is a plain "N": no instructions.
    caller.Send("N\r");
    ASSERT_TRUE(caller.WaitFor("Gen. Jackson Helped Push Back The Union Attack."))
        << caller.Received();
    const std::string typed = "x\b \by\b \bN\r\n\r";
    EXPECT_EQ(caller.Received().substr(prompt, typed.size()), typed);
    ASSERT_TRUE(PaneShows("Gen. Jackson Helped Push Back The Union Attack."));
    const VtScreen answered = Cells();
    const std::string row = answered.RowText(RowOf(answered, shown));
    EXPECT_EQ(row.substr(row.find(shown) + shown.size(), 3), " N ") << row;
}

TEST_F(SysopE2eTest, AltDOpensAShellAndExitComesBackToTheGame) {
    StartAtTheTitle();
    pane->SendKeys("M-d");
    ASSERT_TRUE(pane->WaitForText("Type EXIT to return")) << pane->Capture();
    ASSERT_TRUE(caller.WaitFor(kRed + "Sysop Sam has dropped to DOS.  One moment, please\r\n\r"))
        << caller.Received();
    // The shell is ready once its prompt stands below the door's hint.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> rows = PaneRows(*pane);
        for (std::size_t row = 1; row < rows.size(); ++row) {
            if (rows[row].find_first_not_of(' ') != std::string::npos) return true;
        }
        return false;
    })) << pane->Capture();
    // The sysop's keys go to the shell now, not to the door.
    pane->SendLiteral("echo shell-$((6*7))");
    pane->SendKeys("Enter");
    ASSERT_TRUE(pane->WaitForText("shell-42")) << pane->Capture();
    pane->SendLiteral("exit");
    pane->SendKeys("Enter");

    ASSERT_TRUE(caller.WaitFor("Sysop Sam has returned, you may now continue"))
        << caller.Received();
    ASSERT_TRUE(pane->WaitForText(kKeysText)) << pane->Capture();
    const std::string received = caller.Received();
    EXPECT_NE(received.find("One moment, please\r\n\r\f\r\n\rSysop Sam has returned, you may now "
                            "continue\r\n\r\r\n\r"),
              std::string::npos)
        << received;
    EXPECT_EQ(received.find("shell-42"), std::string::npos);
    // The whole console was repainted: nothing of the shell is left on it.
    const std::string screen = pane->Capture();
    EXPECT_EQ(screen.find("Type EXIT"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("shell-42"), std::string::npos) << screen;
    EXPECT_NE(screen.find("JANE CALLER, SPRINGFIELD, IL"), std::string::npos) << screen;
    // The keyboard is raw again: a cursor key reaches the door at once, without ENTER.
    const int before = TimeLeftShown(*pane);
    pane->SendKeys("Up");
    EXPECT_TRUE(WaitUntil([&] { return TimeLeftShown(*pane) >= before + 4; })) << pane->Capture();

    ExpectTheGameGoesOn();
}

TEST_F(SysopE2eTest, F10DumpsTheCaller) {
    StartAtTheTitle();
    pane->SendKeys("F10");
    ASSERT_TRUE(caller.WaitFor("Sorry again.")) << caller.Received();
    ASSERT_TRUE(pane->WaitForText("Pinewood Hollow.  Sorry again.")) << pane->Capture();
    EXPECT_TRUE(pane->WaitForText("We're sorry, but an unexpected system event has"));

    caller.Send("\r");
    EXPECT_EQ(ExitStatus(), 0) << pane->Capture();
    const std::string received = caller.Received();
    EXPECT_NE(received.find("DOOR will terminate and you will be returned to"), std::string::npos);
    EXPECT_EQ(received.find("Closing The "), std::string::npos) << received;
}

}  // namespace
}  // namespace marchfield::test
