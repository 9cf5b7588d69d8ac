/*
 * Runs the door's closing routine on a fake serial line and screen, then checks what the caller
 * was sent, what the sysop's console shows and how the line was left. A table of cases covers the
 * choice of closing text, and single tests cover console colours, the modem lines and a carrier
 * lost part-way. Each test picks local or caller mode first, then sets the door's flags and the
 * fake's state, and only then runs the routine, since the checks read what that run left behind.
 */
#include <gtest/gtest.h>

#include "support/DoorTest.h"

namespace marchfield::test {
namespace {

const std::string kEsc = "\x1b";
// Four lines, each ended by CR LF CR: a blank, the closing sentence, 43 blanks and the reloading
// sentence. The whole stream is compared byte for byte, so a changed colour sequence or blank
// fails the case.
const std::string kPoliteColour =
    " \r\n\r" + kEsc + "[1;37;40mClosing The " + kEsc + "[1;32;40mMarchfield" + kEsc +
    "[1;33;40m Door " + kEsc + "[1;36;40mAnd\r\n\r" + std::string(43, ' ') + "\r\n\r" + kEsc +
    "[1;33;40mReloading" + kEsc + "[1;37;40m WILDCAT!" + kEsc + "[1;33;40m Please wait while " +
    kEsc + "[1;31;40mPinewood Hollow" + kEsc + "[1;33;40m Reloads\r\n\r";

struct ClosingCase {
    const char* name;
    bool local;
    bool carrierLost;
    bool timeExpired;
    bool skipGoodbye;
    std::string callerBytes;
    // Each entry is compared only as the start of its row, so an empty string checks nothing; 80
    // blanks are needed to show that a row stayed empty.
    std::vector<std::string> consoleRows;  // rows from the cursor's row on
    int colourRow;  // a cell of the closing text (row offset from the cursor's row, column)
    // Columns count from 1, so 0 means the case has no colour to check.
    int colourColumn;
    int consoleColour;  // and its foreground
    friend void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }
};

class ClosingTableTest : public DoorTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ClosingTableTest, ClosingTextFitsTheCase) {
    const ClosingCase& c = GetParam();
    if (c.local) {
        AsLocal();
    } else {
        AsCaller(true);
    }
    // The door's flag and the fake line's carrier are set to agree; a case with only one of them
    // changed would describe a different situation.
    door.CarrierLost = c.carrierLost ? kTrue : kFalse;
    door.TimeExpired = c.timeExpired ? kTrue : kFalse;
    door.SkipGoodbye = c.skipGoodbye ? kTrue : kFalse;
    fake.serial.carrier = !c.carrierLost;
    fake.screen.Locate(5, 1, true);

    EXPECT_EQ(Run(&Door::ReturnToBbs), 0);
    EXPECT_EQ(fake.serial.sent, c.callerBytes);
    for (std::size_t i = 0; i < c.consoleRows.size(); ++i) {
        const std::string& expected = c.consoleRows[i];
        EXPECT_EQ(fake.screen.RowText(5 + static_cast<int>(i)).substr(0, expected.size()), expected)
            << "row " << 5 + i;
    }
    if (c.colourColumn > 0) {
        // For PoliteLocal the cell is row 5 + 3 = 8, column 38: "Reloading WILDCAT! Please wait
        // while " fills 37 columns, so the board's name starts there.
        EXPECT_EQ(fake.screen.At(5 + c.colourRow, c.colourColumn).foreground, c.consoleColour);
    }
    EXPECT_TRUE(fake.serial.closed);
}

const std::string kPoliteRow1 = "Closing The Marchfield Door And";
const std::string kPoliteRow3 = "Reloading WILDCAT! Please wait while Pinewood Hollow Reloads";

// The cases also fix the precedence: a lost carrier wins over expired time, and expired time still
// gets its message with SkipGoodbye set. SkipGoodbye alone gives no text. Names become part of the
// test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, ClosingTableTest,
    ::testing::Values(
        ClosingCase{"CarrierLost",
                    false,
                    true,
                    false,
                    true,
                    "",
                    {"Carrier Dropped.  Reloading WILDCAT!", ""},
                    0,
                    1,
                    28},
        ClosingCase{"CarrierLostAfterTheTime",
                    false,
                    true,
                    true,
                    true,
                    "",
                    {"Carrier Dropped.  Reloading WILDCAT!", ""},
                    0,
                    1,
                    28},
        ClosingCase{"TimeExpiredLocal",
                    true,
                    false,
                    true,
                    true,
                    "",
                    {"", "You have exceeded your time!", "",
                     "Reloading WILDCAT! Please wait while Pinewood Hollow Reloads"},
                    3,
                    1,
                    12},
        ClosingCase{"TimeExpiredCaller",
                    false,
                    false,
                    true,
                    true,
                    kEsc + "[1;31;40mYou have exceeded your time! \r" + kEsc +
                        "[1;33;40mReloading WILDCAT!... \r",
                    {"You have exceeded your time!Reloading WILDCAT!..."},
                    0,
                    29,
                    14},
        ClosingCase{
            "DumpedNothingMore", false, false, false, true, "", {std::string(80, ' ')}, 0, 0, 0},
        ClosingCase{"PoliteWithCaller",
                    false,
                    false,
                    false,
                    false,
                    kPoliteColour,
                    {" ", kPoliteRow1, std::string(43, ' '), kPoliteRow3},
                    1,
                    1,
                    15},
        ClosingCase{"PoliteLocal",
                    true,
                    false,
                    false,
                    false,
                    "",
                    {" ", kPoliteRow1, std::string(43, ' '), kPoliteRow3},
                    3,
                    38,
                    12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DoorTest, PoliteClosingShowsEachPieceInItsColourOnTheConsole) {
    AsLocal();
    fake.screen.Locate(3, 1, true);
    Run(&Door::ReturnToBbs);
    // The blank first line takes row 3, so the sentence lands on row 4 and the reloading line on
    // row 6. "Closing The " is 12 characters, which puts the door's name at column 13.
    EXPECT_EQ(fake.screen.At(4, 1).foreground, 15);   // "Closing The "
    EXPECT_EQ(fake.screen.At(4, 13).foreground, 10);  // DoorName
    EXPECT_EQ(fake.screen.At(4, 24).foreground, 14);  // " Door "
    EXPECT_EQ(fake.screen.At(4, 29).foreground, 11);  // "And"
    EXPECT_EQ(fake.screen.At(6, 38).foreground, 12);  // BoardName
}

TEST_F(DoorTest, DtrIsRaisedAfterTheClosingTextAndBeforeTheEnd) {
    AsCaller();
    fake.serial.modemControl = 0x02;  // RTS up, DTR down
    EXPECT_EQ(Run(&Door::ReturnToBbs), 0);
    // Equal figures mean that no byte followed the raising of DTR, so the whole closing text had
    // gone out before it.
    EXPECT_EQ(fake.serial.dtrRaisedAt, fake.serial.sent.size());
    EXPECT_NE(fake.serial.sent.find("Reloads\r\n\r"), std::string::npos);
    EXPECT_EQ(fake.serial.modemControl, 0x03);  // the other lines left as they were
    EXPECT_TRUE(fake.serial.closed);
}

TEST_F(DoorTest, LocalModeTouchesNoModemLine) {
    AsLocal();
    fake.serial.open = true;
    Run(&Door::ReturnToBbs);
    // npos stands for DTR never having been raised.
    EXPECT_EQ(fake.serial.dtrRaisedAt, std::string::npos);
    EXPECT_EQ(fake.serial.modemControl, 0);
}

TEST_F(DoorTest, CarrierLostWhileTheClosingLinesAreWrittenEndsFromInside) {
    AsCaller();
    // The carrier drops after the first closing line went out.
    int status = RunToEnd([&] {
        door.OutputLine = " ";
        door.SendLine();
        // Only the line changes here; door.CarrierLost is not set by the test, unlike in the
        // table, so the loss has to be noticed during the closing itself.
        fake.serial.carrier = false;
        door.ReturnToBbs();
    });
    EXPECT_EQ(status, 0);
    // Just the four bytes sent before the drop remain; nothing from ReturnToBbs is added.
    EXPECT_EQ(fake.serial.sent, " \r\n\r");
}

}  // namespace
}  // namespace marchfield::test
