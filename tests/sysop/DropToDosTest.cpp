/*
 * Runs Alt-D, which suspends the door for a DOS shell, against a fake shell runner whose
 * whileRunning hook acts in the shell's place. The hook either records the sysop's screen or
 * changes the clock or the carrier, so the tests can tell what is set up before the shell from
 * what the door notices on return. A normal return repaints the status bar and resumes the pending
 * reply; expired time or a lost carrier ends the door before the caller is told that the sysop is
 * back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sysop/SysopTest.h"

namespace marchfield::test {
namespace {

const std::string kEsc = "\x1b";
const std::string kDropped = "Sysop Sam has dropped to DOS.  One moment, please";
const std::string kReturned = "Sysop Sam has returned, you may now continue";

class DropToDosTest : public SysopTest {
  protected:
    // What the sysop's terminal shows while the shell runs.
    void WatchTheShell() {
        fake.shellRunner.whileRunning = [&] {
            inShell = fake.screen.RowText(1).substr(0, 20);
            // Column 5 is the blank before EXIT and column 10 the blank after it, so the expected
            // 11, 12, 11 pins both colour changes: the highlight begins with the leading blank and
            // is over by the trailing one.
            for (int column : {1, 5, 10})
                inShellColours.push_back(fake.screen.At(1, column).foreground);
            inShellRow = fake.screen.CursorRow();
            inShellScrollBottom = fake.screen.ScrollBottom();
            rowsBlank = true;
            for (int row = 2; row <= 25; ++row) {
                if (fake.screen.RowText(row) != std::string(80, ' ')) rowsBlank = false;
            }
        };
    }
    // Call this after the door call has returned, as it reads what the hook stored. The colours
    // are appended on each run, so a second shell would also break the comparison with three
    // entries.
    void ExpectShellScreen() {
        EXPECT_EQ(fake.shellRunner.runs, 1);
        EXPECT_EQ(inShell, "Type EXIT to return ");
        EXPECT_EQ(inShellColours, (std::vector<int>{11, 12, 11}));
        EXPECT_EQ(inShellRow, 2);
        EXPECT_EQ(inShellScrollBottom, 25);
        EXPECT_TRUE(rowsBlank);
    }

    std::string inShell;
    std::vector<int> inShellColours;
    int inShellRow = 0;
    int inShellScrollBottom = 0;
    bool rowsBlank = false;
};

TEST_F(DropToDosTest, TheCallerIsToldBothNoticesAndTheBarIsRepainted) {
    CallerWithKeys(true);
    door.CallerInfo[2] = "Springfield";
    WatchTheShell();
    fake.screen.Locate(8, 1, true);
    fake.keys.Press(key::kAltD, start);
    fake.serial.Type("a\r", start + 5);

    door.ReadReply();

    ExpectShellScreen();
    EXPECT_EQ(fake.serial.sent, kLineEnd + kLineEnd + kEsc + "[1;31;40m" + kDropped + kLineEnd +
                                    "\f" + kLineEnd + kReturned + kLineEnd + kLineEnd + "a" +
                                    kLineEnd);
    EXPECT_EQ(door.Reply, "a");
    EXPECT_EQ(fake.screen.RowText(24).substr(0, 25), "Jane Caller, Springfield ");
    EXPECT_EQ(fake.screen.RowText(25).substr(0, 16), "[F2]..User Stats");
    EXPECT_EQ(fake.screen.At(25, 1).background, 13);
    // Lines go on at the foot of the cleared scrolling area.
    for (int row = 1; row <= 21; ++row) EXPECT_EQ(fake.screen.RowText(row), std::string(80, ' '));
    EXPECT_EQ(fake.screen.RowText(22).substr(0, 2), "a ");
    EXPECT_EQ(fake.screen.ScrollBottom(), 23);
    // The repaint queues a form feed for the caller; it must have been sent by now, not left for
    // later output.
    EXPECT_EQ(door.CallerPending, "");
}

TEST_F(DropToDosTest, LocalModeShowsTheSameConsoleAndSendsNothing) {
    LocalWithKeys();
    fake.serial.open = true;  // anything sent would show
    WatchTheShell();
    fake.keys.Press(key::kAltD, start);
    fake.keys.Type("\r", start + 5);

    door.ReadReply();

    ExpectShellScreen();
    EXPECT_EQ(fake.serial.sent, "");
    EXPECT_EQ(fake.screen.RowText(24).substr(0, 11), "Sysop Sam, ");
    // Offset 48 is screen column 49, as RowText is indexed from 0 and screen columns from 1.
    EXPECT_EQ(fake.screen.RowText(24).substr(48, 5), "LOCAL");
}

// Unlike a chat, the shell earns no credit. A limit of 602 leaves two minutes, the hook uses
// three, and the door closes politely instead of announcing the return.
TEST_F(DropToDosTest, TimeSpentInTheShellIsTheCallers) {
    CallerWithKeys();
    door.TimeLimit = 602;
    fake.shellRunner.whileRunning = [&] { fake.ticks.now += 3 * kTicksPerMinute; };
    fake.keys.Press(key::kAltD, start);

    EXPECT_EQ(Run(&Door::ReadReply), 0);

    EXPECT_TRUE(door.TimeExpired);
    // The caller's screen is cleared by the form feed the repaint queued, then the closing.
    EXPECT_EQ(fake.serial.sent, kLineEnd + kLineEnd + kDropped + kLineEnd + "\f" + kPoliteClosing);
}

TEST_F(DropToDosTest, ACarrierLostInTheShellEndsTheDoorOnReturn) {
    CallerWithKeys();
    fake.shellRunner.whileRunning = [&] { fake.serial.carrier = false; };
    fake.keys.Press(key::kAltD, start);

    EXPECT_EQ(Run(&Door::ReadReply), 0);

    EXPECT_TRUE(door.CarrierLost);
    EXPECT_EQ(fake.serial.sent, kLineEnd + kLineEnd + kDropped + kLineEnd);
    // The rows are joined so that the check does not depend on which row of the scrolling area
    // holds the message.
    std::string console;
    for (int row = 1; row <= 23; ++row) console += fake.screen.RowText(row);
    EXPECT_NE(console.find("Carrier Dropped.  Reloading WILDCAT!"), std::string::npos);
}

}  // namespace
}  // namespace marchfield::test
