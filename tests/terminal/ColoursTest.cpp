/*
 * Checks the colour routines, which write the text waiting in OutputLine as one piece of a line:
 * in the routine's colour on the sysop's console, and behind an ANSI sequence to a caller who has
 * colour. A piece has no line end, so several can be joined before SendLine closes the line. The
 * session chosen first, with colour, without it or local, decides what reaches the serial line.
 */
#include <gtest/gtest.h>

#include "support/DoorTest.h"

namespace marchfield::test {
namespace {

class ColoursTest : public DoorTest {};

// The two numberings differ: bright blue is 9 on the console but 34 with the bold attribute 1 in
// ANSI, and bright red is 12 against 31.
struct ColourCase {
    void (Door::*routine)();
    int console;
    const char* sequence;
};

TEST_F(ColoursTest, EachRoutineSetsItsConsoleColourAndSendsItsSequenceAheadOfThePiece) {
    const ColourCase cases[] = {
        {&Door::BLUE, 9, "\x1b[1;34;40m"},     {&Door::GREEN, 10, "\x1b[1;32;40m"},
        {&Door::CYAN, 11, "\x1b[1;36;40m"},    {&Door::RED, 12, "\x1b[1;31;40m"},
        {&Door::MAGENTA, 13, "\x1b[1;35;40m"}, {&Door::YELLOW, 14, "\x1b[1;33;40m"},
        {&Door::WHITE, 15, "\x1b[1;37;40m"},
    };
    AsCaller(true);
    for (const ColourCase& c : cases) {
        fake.serial.sent.clear();
        fake.screen.Locate(2, 1, true);
        door.OutputLine = "piece";
        (door.*c.routine)();
        EXPECT_EQ(fake.serial.sent, std::string(c.sequence) + "piece");
        EXPECT_EQ(fake.screen.At(2, 1).foreground, c.console);
        EXPECT_EQ(fake.screen.At(2, 5).foreground, c.console);
        EXPECT_EQ(fake.screen.At(2, 1).background, 0);
        EXPECT_EQ(door.OutputLine, "");
        // The sequence is used up with its piece, so it cannot be sent again ahead of the next
        // text.
        EXPECT_EQ(door.PieceAnsi, "");
        EXPECT_EQ(fake.screen.CursorColumn(), 6);  // no line end
    }
}

TEST_F(ColoursTest, ThreePiecesMakeOneLineInThreeColours) {
    AsCaller(true);
    fake.screen.Locate(7, 1, true);
    door.OutputLine = "Closing The ";
    door.WHITE();
    door.OutputLine = door.DoorName;
    door.GREEN();
    door.OutputLine = " Door ";
    door.YELLOW();
    // OutputLine is already empty here, so this adds only the line end to the three pieces.
    door.SendLine();
    EXPECT_EQ(fake.serial.sent,
              "\x1b[1;37;40mClosing The \x1b[1;32;40mMarchfield\x1b[1;33;40m Door \r\n\r");
    EXPECT_EQ(fake.screen.RowText(7).substr(0, 28), "Closing The Marchfield Door ");
    // The checks sit on the seams: the first piece fills columns 1 to 12, the door's name 13 to
    // 22, and the last piece starts at 23 with a blank.
    EXPECT_EQ(fake.screen.At(7, 12).foreground, 15);
    EXPECT_EQ(fake.screen.At(7, 13).foreground, 10);
    EXPECT_EQ(fake.screen.At(7, 23).foreground, 14);
    EXPECT_EQ(fake.screen.CursorRow(), 8);
}

TEST_F(ColoursTest, AnEmptyPieceOnlyChangesTheColour) {
    AsCaller(true);
    door.RED();
    EXPECT_EQ(fake.serial.sent, "\x1b[1;31;40m");
    EXPECT_EQ(fake.screen.Foreground(), 12);
}

TEST_F(ColoursTest, WithoutColourThePieceIsItsTextAlone) {
    AsCaller(false);
    door.OutputLine = "plain";
    door.RED();
    door.SendLine();
    door.OutputLine = "after";
    door.SendLine();
    EXPECT_EQ(fake.serial.sent, "plain\r\n\rafter\r\n\r");
}

TEST_F(ColoursTest, APlainLineAfterAPieceIsBrightCyanOnTheConsole) {
    AsCaller(true);
    fake.screen.Locate(3, 1, true);
    door.OutputLine = "red";
    door.RED();
    door.SendLine();
    door.OutputLine = "plain";
    door.SendLine();
    EXPECT_EQ(fake.screen.At(3, 1).foreground, 12);
    EXPECT_EQ(fake.screen.At(4, 1).foreground, 11);
    // The caller's terminal keeps the red sequence: nothing new is sent ahead of "plain".
    EXPECT_EQ(fake.serial.sent, "\x1b[1;31;40mred\r\n\rplain\r\n\r");
}

TEST_F(ColoursTest, LocalModeWritesThePieceOnTheConsoleOnly) {
    AsLocal();
    fake.serial.open = true;
    // The line is open and a sequence is set, so only local mode can be what keeps the caller's
    // side silent.
    door.AnsiColours.green = "\x1b[1;32;40m";
    fake.screen.Locate(1, 1, true);
    door.OutputLine = "local";
    door.GREEN();
    EXPECT_EQ(fake.serial.sent, "");
    EXPECT_EQ(fake.screen.RowText(1).substr(0, 5), "local");
    EXPECT_EQ(fake.screen.At(1, 1).foreground, 10);
}

}  // namespace
}  // namespace marchfield::test
