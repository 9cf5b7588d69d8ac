/*
 * Checks how SendLine gives one text to the sysop's console and the caller's line. OutputLine
 * holds the text, CallerPending holds bytes for the caller alone, and EchoMode chooses between a
 * full line and a bare echo. In line mode the pending bytes go first and a line end closes the
 * text; in echo mode they follow the text and no line end is sent. The last tests cover a lost
 * carrier, which ends the door, and a failed write, which does not.
 */
#include <gtest/gtest.h>

#include "support/DoorTest.h"

namespace marchfield::test {
namespace {

class LineOutputTest : public DoorTest {};

TEST_F(LineOutputTest, LineGoesToBothScreensEndedByCrLfCr) {
    AsCaller();
    fake.screen.Locate(3, 1, true);
    door.OutputLine = "Hello, General";
    door.SendLine();
    EXPECT_EQ(fake.serial.sent, "Hello, General\r\n\r");
    EXPECT_EQ(fake.screen.RowText(3).substr(0, 15), "Hello, General ");
    EXPECT_EQ(fake.screen.At(3, 1).foreground, 11);  // plain lines show in bright cyan
    EXPECT_EQ(fake.screen.At(3, 1).background, 0);
    EXPECT_EQ(fake.screen.CursorRow(), 4);
    EXPECT_EQ(fake.screen.CursorColumn(), 1);
    EXPECT_EQ(door.OutputLine, "");
}

TEST_F(LineOutputTest, EmptyLineEndsTheRowAndSendsPendingText) {
    AsCaller();
    fake.screen.Locate(5, 7, true);
    door.CallerPending = "\f";
    door.SendLine();
    EXPECT_EQ(fake.serial.sent, "\f\r\n\r");
    EXPECT_EQ(door.CallerPending, "");
    EXPECT_EQ(fake.screen.CursorRow(), 6);
    EXPECT_EQ(fake.screen.CursorColumn(), 1);
}

TEST_F(LineOutputTest, FormFeedClearsTheScrollingAreaOnlyAndTheCallersScreen) {
    AsCaller();
    // Limits the clearing to rows 1 to 23, so the marks in rows 24 and 25 must survive it.
    fake.screen.SetScrollArea(1, 23);
    for (int row : {1, 12, 23, 24, 25}) {
        fake.screen.Locate(row, 1, true);
        fake.screen.Write("x");
    }
    door.OutputLine = "\f";
    door.SendLine();
    EXPECT_EQ(fake.serial.sent, "\f\r\n\r");
    EXPECT_EQ(fake.screen.At(1, 1).ch, ' ');
    EXPECT_EQ(fake.screen.At(12, 1).ch, ' ');
    EXPECT_EQ(fake.screen.At(23, 1).ch, ' ');
    EXPECT_EQ(fake.screen.At(24, 1).ch, 'x');
    EXPECT_EQ(fake.screen.At(25, 1).ch, 'x');
    // The caller is sent a line end after the form feed, yet on the console the cursor stays at
    // the top left and does not go on to row 2.
    EXPECT_EQ(fake.screen.CursorRow(), 1);
    EXPECT_EQ(fake.screen.CursorColumn(), 1);
}

TEST_F(LineOutputTest, EchoHasNoLineEndAndPendingTextFollowsIt) {
    AsCaller();
    fake.screen.Locate(2, 10, true);
    door.CallerPending = "[pending]";
    door.OutputLine = "k";
    door.EchoMode = kTrue;
    door.SendLine();
    EXPECT_EQ(fake.serial.sent, "k[pending]");
    // Echo mode lasts for one send only, so it has to be set again before each echo.
    EXPECT_EQ(door.EchoMode, kFalse);
    EXPECT_EQ(fake.screen.At(2, 10).ch, 'k');
    EXPECT_EQ(fake.screen.CursorRow(), 2);
    EXPECT_EQ(fake.screen.CursorColumn(), 11);
}

TEST_F(LineOutputTest, PendingTextGoesAheadOfALine) {
    AsCaller();
    door.CallerPending = "Sam has returned";
    door.OutputLine = "next";
    door.SendLine();
    EXPECT_EQ(fake.serial.sent, "Sam has returnednext\r\n\r");
}

TEST_F(LineOutputTest, EchoedEraseBlanksOneCellOnTheConsoleAndSendsBackspaceBlankBackspace) {
    AsCaller();
    fake.screen.Locate(4, 1, true);
    fake.screen.Write("ab");
    // Three bytes for the caller but a single step on the console: the cursor goes from column 3
    // back to 2 and the "b" there is blanked.
    door.OutputLine = door.RemoteErase;
    door.EchoMode = kTrue;
    door.SendLine();
    EXPECT_EQ(fake.serial.sent, "\b \b");
    EXPECT_EQ(fake.screen.At(4, 1).ch, 'a');
    EXPECT_EQ(fake.screen.At(4, 2).ch, ' ');
    EXPECT_EQ(fake.screen.CursorColumn(), 2);
}

TEST_F(LineOutputTest, EraseSequenceInLineModeIsOrdinaryText) {
    AsCaller();
    fake.screen.Locate(4, 1, true);
    door.OutputLine = door.RemoteErase;
    // EchoMode is not set, and that alone makes the same bytes text to be drawn instead of an
    // erase.
    door.SendLine();
    EXPECT_EQ(fake.serial.sent, "\b \b\r\n\r");
    EXPECT_EQ(fake.screen.At(4, 1).ch, '\b');  // drawn as its glyph
}

TEST_F(LineOutputTest, LocalModeSendsNothingAndKeepsPendingText) {
    AsLocal();
    // With the line open, the silence checked below can only come from local mode.
    fake.serial.open = true;
    door.CallerPending = "\f";
    door.OutputLine = "only the sysop sees this";
    door.SendLine();
    door.OutputLine = "e";
    door.EchoMode = kTrue;
    door.SendLine();
    EXPECT_EQ(fake.serial.sent, "");
    EXPECT_EQ(door.CallerPending, "\f");
}

TEST_F(LineOutputTest, LongLineWrapsOnTheConsoleAndReachesTheCallerWhole) {
    AsCaller();
    fake.screen.Locate(10, 1, true);
    // Of the 82 characters, 80 fill row 10 and "bc" goes to row 11, so the line end leaves the
    // cursor on row 12. The caller's copy gets no break at column 80.
    door.OutputLine = std::string(80, 'a') + "bc";
    door.SendLine();
    EXPECT_EQ(fake.serial.sent, std::string(80, 'a') + "bc\r\n\r");
    EXPECT_EQ(fake.screen.At(10, 80).ch, 'a');
    EXPECT_EQ(fake.screen.At(11, 1).ch, 'b');
    EXPECT_EQ(fake.screen.CursorRow(), 12);
}

TEST_F(LineOutputTest, LostCarrierBeforeALineKeepsItFromBothScreens) {
    AsCaller();
    fake.serial.carrier = false;
    fake.screen.Locate(6, 1, true);
    door.OutputLine = "never shown";
    // The carrier is looked at before either screen is written. The door then ends with a notice
    // on the console only, as nothing can reach the caller.
    EXPECT_EQ(Run(&Door::SendLine), 0);
    EXPECT_EQ(fake.serial.sent.find("never shown"), std::string::npos);
    EXPECT_EQ(fake.screen.RowText(6).find("never shown"), std::string::npos);
    EXPECT_EQ(fake.screen.RowText(6).substr(0, 36), "Carrier Dropped.  Reloading WILDCAT!");
    EXPECT_EQ(fake.serial.sent, "");
}

TEST_F(LineOutputTest, FailedWriteIsPassedOver) {
    AsCaller();
    fake.serial.failWrites = true;
    door.OutputLine = "lost on the wire";
    EXPECT_EQ(Run(&Door::SendLine), -1);
    // The text is cleared although the write failed, so it is not sent again with the next line.
    EXPECT_EQ(door.OutputLine, "");
}

}  // namespace
}  // namespace marchfield::test
