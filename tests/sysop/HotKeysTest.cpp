/*
 * Exercises the sysop's single-key commands while the door waits for a reply: account display,
 * dump, and adding or taking time. Keys and caller bytes are queued at fixed ticks, and callbacks
 * set with fake.At look at the screen or change the fakes while the door call is still running. A
 * command that returns lets the interrupted reply carry on, so those tests also check Reply; one
 * that ends the door goes through Run. The last test sends the same key codes down the caller's
 * line, where they must not act as commands.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sysop/SysopTest.h"

namespace marchfield::test {
namespace {

const std::string kEsc = "\x1b";

class HotKeysTest : public SysopTest {
  protected:
    // Gives each field on the stats screen a different value, so a label paired with the wrong
    // CallerInfo index shows up in the row comparison.
    void FillAccount() {
        door.CallerInfo[29] = "04/12/61";  // birthday
        door.CallerInfo[3] = "50";         // security level
        door.CallerInfo[6] = "Sumter#1";   // password
        door.CallerInfo[10] = "14:02";     // time called
        door.CallerInfo[9] = "14:20";      // time entered door
        door.CallerInfo[24] = "12";        // uploads
        door.CallerInfo[25] = "34";        // downloads
        door.CallerInfo[21] = "56";        // logons
        door.CallerInfo[17] = "07/01/63";  // last called
    }
};

TEST_F(HotKeysTest, StatsInLocalModeShowOnlyTheRefusal) {
    LocalWithKeys();
    FillAccount();
    fake.serial.open = true;  // anything sent would show
    const float limit = door.TimeLimit;
    fake.screen.Locate(5, 1, true);
    fake.keys.Press(key::kF2, start);
    fake.keys.Type("ok\r", start + 3);

    door.ReadReply();

    EXPECT_EQ(door.Reply, "ok");
    // The refusal takes three rows: a blank one, the text on row 6 and another blank, which puts
    // the reply on row 8.
    EXPECT_EQ(fake.screen.RowText(5), std::string(80, ' '));
    const std::string refusal = "Sorry, this function is not available in LOCAL mode";
    EXPECT_EQ(fake.screen.RowText(6).substr(0, refusal.size() + 1), refusal + " ");
    for (int column = 1; column <= static_cast<int>(refusal.size()); ++column) {
        EXPECT_EQ(fake.screen.At(6, column).foreground, 12);
    }
    EXPECT_EQ(fake.screen.RowText(7), std::string(80, ' '));
    EXPECT_EQ(fake.screen.RowText(8).substr(0, 3), "ok ");
    EXPECT_EQ(fake.serial.sent, "");
    EXPECT_EQ(door.TimeLimit, limit);
    EXPECT_EQ(door.CallerPending, "");
}

// The caller gets only a notice to wait and, later, one to continue; none of the account rows may
// appear in the sent bytes. The password is masked even on the sysop's screen.
TEST_F(HotKeysTest, StatsWithACallerShowTheAccountToTheSysopOnly) {
    CallerWithKeys();
    FillAccount();
    fake.screen.Locate(5, 1, true);
    fake.serial.Type("ab\r", start);  // waits on the line while the sysop reads
    fake.keys.Press(key::kF2, start);
    // Any key ends the wait. This one is used up by it, so it must not turn up in Reply.
    fake.keys.Type("q", start + 50);

    std::vector<std::string> rows;
    std::vector<Cell> labelCells, valueCells;
    // Runs between F2 and the key that ends the display, the only time the account can be seen,
    // because the screen is cleared afterwards. The vectors are captured by reference and have to
    // outlive the ReadReply call.
    fake.At(start + 20, [&] {
        for (int row = 1; row <= 12; ++row) rows.push_back(fake.screen.RowText(row).substr(0, 30));
        // Labels are padded with dots to 21 columns, so column 21 is the last dot and column 22
        // the first character of a value. Column 29 on row 4 is the last of the eight asterisks,
        // and the prompt on row 12 shares the value colour.
        labelCells.push_back(fake.screen.At(2, 1));
        labelCells.push_back(fake.screen.At(10, 21));
        valueCells.push_back(fake.screen.At(2, 22));
        valueCells.push_back(fake.screen.At(4, 29));
        valueCells.push_back(fake.screen.At(12, 1));
    });

    door.ReadReply();

    const std::vector<std::string> expected{
        " ",
        "Birthday.............04/12/61",
        "Security Level.......50",
        "Password.............********",
        "Time Called..........14:02",
        "Time Entered Door....14:20",
        "Total Uploads........12",
        "Total Downloads......34",
        "Number of Logons.....56",
        "Last Called..........07/01/63",
        " ",
        "Press any key to continue",
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Only 30 columns were recorded, so the expected text is padded and cut to the same width.
        EXPECT_EQ(rows[i], (expected[i] + std::string(30, ' ')).substr(0, 30)) << "row " << i + 1;
    }
    for (const Cell& cell : labelCells) EXPECT_EQ(cell.foreground, 11);
    for (const Cell& cell : valueCells) EXPECT_EQ(cell.foreground, 9);

    // The sysop's key ended the wait and went nowhere else; the caller's keys waited their turn.
    EXPECT_EQ(door.Reply, "ab");
    const std::string blank = " " + kLineEnd;
    EXPECT_EQ(fake.serial.sent, blank + blank + blank + "Please wait one moment..." + kLineEnd +
                                    blank + blank + "You may now continue" + kLineEnd + "ab" +
                                    kLineEnd);
    EXPECT_EQ(fake.screen.RowText(2).substr(0, 21), "You may now continue ");
    EXPECT_EQ(fake.screen.RowText(3).substr(0, 3), "ab ");
}

// The sysop's terminal goes away while the account is shown: the wait ends as a key would have
// ended it, and the caller's game goes on.
TEST_F(HotKeysTest, AKeyboardGoneEndsTheStatsWait) {
    CallerWithKeys();
    fake.serial.Type("ab\r", start);
    fake.keys.Press(key::kF2, start);
    fake.At(start + 20, [&] { fake.keys.gone = true; });

    door.ReadReply();

    EXPECT_EQ(door.Reply, "ab");
    // The wait was ended by the missing keyboard, so no key may be recorded as its answer.
    EXPECT_EQ(door.StatsKey, "");
    const std::string blank = " " + kLineEnd;
    EXPECT_EQ(fake.serial.sent, blank + blank + blank + "Please wait one moment..." + kLineEnd +
                                    blank + blank + "You may now continue" + kLineEnd + "ab" +
                                    kLineEnd);
    EXPECT_EQ(fake.screen.RowText(2).substr(0, 21), "You may now continue ");
}

// The dump starts from within the stats wait and never returns to it: the notice to wait has gone
// out, but the one to continue must not follow. The door ends at start + 30, when the caller
// presses Enter, not at the F10 itself.
TEST_F(HotKeysTest, DumpInsideTheStatsWaitEndsTheDoorFromThere) {
    CallerWithKeys();
    fake.keys.Press(key::kF2, start);
    fake.keys.Press(key::kF2, start + 5);  // its own key is ignored while it runs
    fake.keys.Press(key::kF10, start + 10);
    fake.serial.Type("\r", start + 30);

    EXPECT_EQ(Run(&Door::ReadReply), 0);

    const std::string& sent = fake.serial.sent;
    EXPECT_NE(sent.find("Please wait one moment..."), std::string::npos);
    EXPECT_EQ(sent.find("You may now continue"), std::string::npos);
    const std::string dumpEnd =
        "returned to" + kLineEnd + "Pinewood Hollow.  Sorry again." + kLineEnd;
    // Without this check a shorter string would make the unsigned subtraction below wrap around,
    // and substr would throw.
    ASSERT_GE(sent.size(), dumpEnd.size());
    EXPECT_EQ(sent.substr(sent.size() - dumpEnd.size()), dumpEnd);
    EXPECT_EQ(fake.serial.dtrRaisedAt, sent.size());
    EXPECT_EQ(fake.ticks.now, start + 30);
}

TEST_F(HotKeysTest, DumpTellsTheCallerInColourAndSkipsTheClosing) {
    CallerWithKeys(true);
    fake.keys.Press(key::kF10, start);
    // Only Enter ends the dump's wait. The "x" before it is merely echoed, in whatever colour was
    // last set, which is why it follows "Sorry again." without a sequence of its own.
    fake.serial.Type("x\r", start + 10);

    EXPECT_EQ(Run(&Door::ReadReply), 0);

    const std::string white = kEsc + "[1;37;40m", red = kEsc + "[1;31;40m",
                      yellow = kEsc + "[1;33;40m", magenta = kEsc + "[1;35;40m",
                      cyan = kEsc + "[1;36;40m";
    // Two rows of 49 blanks come before the text, for the caller as well as on the local console.
    const std::string blanks = std::string(49, ' ') + kLineEnd;
    EXPECT_EQ(fake.serial.sent, "\f" + kLineEnd + blanks + blanks + white +
                                    "We're sorry, but an unexpected system event has" + kLineEnd +
                                    white + "just come up.  As soon as you hit " + red + "[" +
                                    yellow + "RETURN" + red + "]" + white + ", the" + kLineEnd +
                                    white + "DOOR will terminate and you will be returned to" +
                                    kLineEnd + magenta + "Pinewood Hollow" + cyan +
                                    ".  Sorry again." + "x" + kLineEnd);
    EXPECT_TRUE(door.SkipGoodbye);
    EXPECT_EQ(fake.serial.dtrRaisedAt, fake.serial.sent.size());
}

// With no caller, WILDCAT! stands where a caller would read the name of the BBS, and Enter comes
// from the sysop's keyboard.
TEST_F(HotKeysTest, DumpInLocalModeNamesTheBbsInGreen) {
    LocalWithKeys();
    fake.keys.Press(key::kF10, start);
    fake.keys.Type("\r", start + 10);

    EXPECT_EQ(Run(&Door::ReadReply), 0);

    const std::vector<std::string> rows{
        std::string(49, ' '),
        std::string(49, ' '),
        "We're sorry, but an unexpected system event has",
        "just come up.  As soon as you hit [RETURN], the",
        "DOOR will terminate and you will be returned to",
        "WILDCAT!.  Sorry again.",
        "",
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(fake.screen.RowText(static_cast<int>(i) + 1),
                  rows[i] + std::string(80 - rows[i].size(), ' '))
            << "row " << i + 1;
    }
    // Foreground numbers follow the PC text attributes, not the ANSI order: 12 is bright red and
    // 14 yellow, matching the red brackets and yellow RETURN a caller is sent. The columns sit on
    // the edges of each coloured run: the brackets at 35 and 42, RETURN from 36, the comma at 43,
    // and the name from 1 to 8 with white from 9.
    struct Colour {
        int row, column, foreground;
    };
    for (const Colour& c : std::vector<Colour>{{3, 1, 15},
                                               {4, 1, 15},
                                               {4, 35, 12},
                                               {4, 36, 14},
                                               {4, 42, 12},
                                               {4, 43, 15},
                                               {6, 1, 10},
                                               {6, 8, 10},
                                               {6, 9, 15}}) {
        EXPECT_EQ(fake.screen.At(c.row, c.column).foreground, c.foreground)
            << c.row << "," << c.column;
    }
    EXPECT_EQ(fake.ticks.now, start + 10);
}

// Down takes five minutes even when fewer are left: 601 becomes 596, which is already behind the
// clock. The expiry is noticed on the same tick, without waiting for the caller to type.
TEST_F(HotKeysTest, TakingTheLastMinuteEndsTheDoorPolitely) {
    CallerWithKeys();
    door.TimeLimit = 601;
    fake.keys.Press(key::kDown, start + 2);

    EXPECT_EQ(Run(&Door::ReadReply), 0);

    EXPECT_EQ(door.TimeLimit, 596);
    EXPECT_TRUE(door.TimeExpired);
    EXPECT_EQ(fake.serial.sent, kPoliteClosing);
    EXPECT_EQ(fake.ticks.now, start + 2);
}

TEST_F(HotKeysTest, AddingFiveMinutesShowsAtOnce) {
    CallerWithKeys();
    door.TimeLimit = 602;
    // Draws the bar first so that there is an old value to replace: a limit of 602 shows 2 minutes
    // left, and five more make it 7.
    door.DrawStatusBar();
    ASSERT_EQ(TimeField(), " 2    ");
    std::string shown;
    fake.keys.Press(key::kUp, start + 1);
    // Looks after the key at start + 1 but before Enter at start + 5, so the new figure has to
    // appear while the reply is still pending.
    fake.At(start + 3, [&] { shown = TimeField(); });
    fake.serial.Type("\r", start + 5);

    door.ReadReply();

    EXPECT_EQ(shown, " 7    ");
    EXPECT_EQ(door.TimeLimit, 607);
    // The updated field must keep the bar's own colours, 0 on 13.
    EXPECT_EQ(fake.screen.At(25, 76).foreground, 0);
    EXPECT_EQ(fake.screen.At(25, 76).background, 13);
}

// Commands are accepted from the sysop's keyboard only. If the caller's bytes were decoded the
// same way, a caller could add time or open the shell.
TEST_F(HotKeysTest, TheCallersLineNeverReachesAHandler) {
    CallerWithKeys();
    const float limit = door.TimeLimit;
    // The caller's bytes that spell the sysop's keys are plain characters, or ignored.
    std::string bytes;
    for (const std::string& k : {key::kUp, key::kDown, key::kF2, key::kF7, key::kF10, key::kAltD}) {
        bytes += k;
    }
    fake.serial.Type(bytes + "\r");

    door.ReadReply();

    // An extended key is a lead byte and a scan code. On the caller's line the lead byte is
    // ignored and the scan code is read as a character, so Up gives "H", Down "P", F2 "<", F7 "A",
    // F10 "D" and Alt-D a blank.
    EXPECT_EQ(door.Reply, "HP<AD ");
    EXPECT_EQ(door.TimeLimit, limit);
    EXPECT_EQ(fake.shellRunner.runs, 0);
    EXPECT_EQ(fake.serial.sent, "HP<AD " + kLineEnd);
}

}  // namespace
}  // namespace marchfield::test
