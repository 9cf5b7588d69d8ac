/*
 * Draws the sysop's status bar on rows 24 and 25 of a fake console and compares the cells,
 * colours, cursor and scroll area with what is wanted. A test first picks a caller or local
 * session, fills in the door's fields and sets TimeLimit, an absolute minute on the tick clock,
 * and only then calls DrawStatusBar for the whole bar or UpdateTimeLeft for the six cells of the
 * time. The table cases check full rows through ExpectBarRow, while the later tests look at
 * widths, redrawing, the cursor's return and the end of the door when no time is left.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sysop/SysopTest.h"

namespace marchfield::test {
namespace {

constexpr int kBar = 13;
// These 74 characters fill columns 1 to 74 exactly, so the time field starts at column 75 with no
// gap. A change of length here moves the text against the 75 used in the checks.
const std::string kKeysText =
    "[F2]..User Stats   [F7]..Chat  [F10]..Dump User  [Alt-D]..DOS   Time Left:";

// The column counts from 1, as on the screen. The background is not part of a span because both
// rows have the same one throughout.
struct Span {
    int column;
    std::string text;
    int foreground;
};

// A status-bar row as the sysop should see it: blanks in bright white on magenta, then each span
// written over it in order, the way the fields overwrite one another.
void ExpectBarRow(const ScreenModel& screen, int row, const std::vector<Span>& spans) {
    std::array<Cell, Console::kColumns> expected;
    expected.fill(Cell{' ', 15, kBar});
    for (const Span& span : spans) {
        for (std::size_t i = 0; i < span.text.size(); ++i) {
            // Turns the 1-based screen column into an array index: the first letter of a span at
            // column 36 lands at index 35.
            const std::size_t column = span.column - 1 + i;
            // Text past column 80 is dropped, not wrapped to the next row. A span of 133
            // characters from column 1 therefore leaves only its first 80 in the expected row.
            if (column < expected.size()) {
                expected[column] =
                    Cell{static_cast<unsigned char>(span.text[i]), span.foreground, kBar};
            }
        }
    }
    for (int column = 1; column <= Console::kColumns; ++column) {
        const Cell& actual = screen.At(row, column);
        const Cell& want = expected[column - 1];
        EXPECT_EQ(actual, want) << "row " << row << " column " << column << ": '" << actual.ch
                                << "' " << actual.foreground << " on " << actual.background
                                << ", wanted '" << want.ch << "' " << want.foreground << " on "
                                << want.background;
    }
}

// One drawing of the bar: the door's fields going in, and the spans of row 24 and the time text
// coming out. Cells the spans leave uncovered are compared too, so a span must include any blank
// that is drawn in the span's own colour.
struct BarCase {
    const char* name;
    bool local;
    std::string callerName;
    std::string city;  // caller-information line 3
    std::string port;  // caller-information line 29
    std::string speed;
    std::string doorName;
    // A float, since a fraction such as 29.5 is shown with its decimal.
    float minutesLeft;
    std::vector<Span> row24;
    // May be shorter than the six cells: " 45 " covers columns 75 to 78 in black, and columns 79
    // and 80 must then be blanks in bright white.
    std::string timeField;  // from column 75, in black on magenta
    // GoogleTest finds this friend by argument lookup and prints the case's name in place of the
    // raw bytes of the struct.
    friend void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }
};

class StatusBarTableTest : public SysopTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(StatusBarTableTest, EveryCellHasItsTextAndColour) {
    const BarCase& c = GetParam();
    if (c.local) {
        AsLocal();
    } else {
        AsCaller();
    }
    door.CallerName = c.callerName;
    door.CallerInfo[2] = c.city;
    door.CallerInfo[28] = c.port;
    door.PortSpeed = c.speed;
    door.DoorName = c.doorName;
    // The limit is a point in time, not a duration, so the minutes wanted are added to the minute
    // the clock shows now.
    door.TimeLimit = door.Ticks / kTicksPerMinute + c.minutesLeft;
    // Leaves text and a cursor position behind on purpose: the full drawing has to clear rows 1 to
    // 23, which the loop below checks.
    fake.screen.Locate(10, 5, true);
    fake.screen.Write("old text");

    // Run gives -1 when the routine comes back normally and 0 when the door ended during the call.
    EXPECT_EQ(Run(&Door::DrawStatusBar), -1);

    ExpectBarRow(fake.screen, 24, c.row24);
    ExpectBarRow(fake.screen, 25, {{1, kKeysText, 15}, {75, c.timeField, 0}});
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(fake.screen.RowText(row), std::string(80, ' '));
    // The bar writes as far as column 80 of row 25, the last cell of the screen, and that must not
    // push the rows up.
    EXPECT_EQ(fake.screen.ScrollCount(), 0u);
    EXPECT_EQ(fake.screen.ScrollTop(), 1);
    EXPECT_EQ(fake.screen.ScrollBottom(), 23);
    // The cursor stood on row 25 when the time was drawn: it comes back on row 23, same column.
    EXPECT_EQ(fake.screen.CursorRow(), 23);
    // The same column holds for every case in the table, from " 45 " to "123456", so it does not
    // depend on the width of the figure.
    EXPECT_EQ(fake.screen.CursorColumn(), 76);
    EXPECT_TRUE(fake.screen.CursorVisible());
    EXPECT_EQ(fake.screen.Foreground(), 15);
    EXPECT_EQ(fake.screen.Background(), kBar);
    // The clearing of the caller's screen is only queued here. It goes out with later output,
    // which is why nothing has been sent yet.
    EXPECT_EQ(door.CallerPending, door.FormFeed);
    EXPECT_EQ(fake.serial.sent, "");
}

// From column 56 these 23 letters reach column 78. The case that adds a 24th letter expects the
// very same row, so columns 79 and 80 stay blank.
const std::string k23 = "ABCDEFGHIJKLMNOPQRSTUVW";

// The row shared by the cases that differ only in the time or the door's name. The name is passed
// as it should appear, already cut where the bar cuts it.
std::vector<Span> CallerRow(const std::string& doorName = "Marchfield") {
    return {{1, "Jane Caller, Springfield", 0},
            {36, "Baud: ", 15},
            {42, "2400", 0},
            {49, "COM2", 0},
            {56, doorName, 14}};
}

// The local case is given COM2 and 2400 but expects LOCAL and 9600, because a local session shows
// neither of the values set. The widest times lose cells in turn: 12345 gives up its trailing
// blank, 123456 the leading one as well.
INSTANTIATE_TEST_SUITE_P(
    LocalAndCaller, StatusBarTableTest,
    ::testing::Values(
        BarCase{"Local",
                true,
                "Sysop Sam",
                "Hollow Creek",
                "COM2",
                "2400",
                "Marchfield",
                1000,
                {{1, "Sysop Sam, Hollow Creek", 0},
                 {36, "Baud: ", 15},
                 {42, "9600", 0},
                 {49, "LOCAL", 0},
                 {56, "Marchfield", 14}},
                " 1000 "},
        BarCase{"Caller", false, "Jane Caller", "Springfield", "COM2", "2400", "Marchfield", 45,
                CallerRow(), " 45 "},
        BarCase{"Hundred", false, "Jane Caller", "Springfield", "COM2", "2400", "Marchfield", 100,
                CallerRow(), " 100 "},
        BarCase{"NinetyNine", false, "Jane Caller", "Springfield", "COM2", "2400", "Marchfield", 99,
                CallerRow(), " 99 "},
        BarCase{"Fractional", false, "Jane Caller", "Springfield", "COM2", "2400", "Marchfield",
                29.5f, CallerRow(), " 29.5 "},
        // Too wide for the field: the digits that fit in columns 75 to 80.
        BarCase{"TenThousandAndMore", false, "Jane Caller", "Springfield", "COM2", "2400",
                "Marchfield", 12345, CallerRow(), " 12345"},
        BarCase{"SixDigitsGiveUpTheBlank", false, "Jane Caller", "Springfield", "COM2", "2400",
                "Marchfield", 123456, CallerRow(), "123456"},
        BarCase{"DoorNameOf23", false, "Jane Caller", "Springfield", "COM2", "2400", k23, 45,
                CallerRow(k23), " 45 "},
        BarCase{"DoorNameOf24IsCut", false, "Jane Caller", "Springfield", "COM2", "2400", k23 + "X",
                45, CallerRow(k23), " 45 "},
        // Long fields are overwritten by the fields written after them: the device path by the
        // door's name, a long city by "Baud: ", and nothing runs past column 80.
        BarCase{"LongFieldsOverwritten",
                false,
                "Jane Caller",
                std::string(120, 'x'),
                "/dev/ttyUSB0",
                "115200",
                "Marchfield",
                45,
                {{1, "Jane Caller, " + std::string(120, 'x'), 0},
                 {36, "Baud: ", 15},
                 {49, "/dev/ttyUSB0", 0},
                 {42, "115200", 0},
                 {56, "Marchfield", 14}},
                " 45 "}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

// On a line that is no device the port field names the kind of line, in the same seven cells; on
// a device it is the drop file's port. The speed is the rate the board gave, when it gave one.
TEST_F(SysopTest, ThePortFieldNamesTheKindOfLineAndTheSpeedIsTheBoards) {
    // Each row is drawn with the same port and a PortSpeed of 9600, so only the kind of line and
    // the board's speed make the difference. In the last row the board's 1200 replaces the 9600
    // while the port stays the device path.
    const struct {
        LineKind kind;
        std::string boardSpeed;
        std::string port;
        std::string speed;
    } cases[] = {
        {LineKind::kDevice, "", "/dev/pts/9", "9600"},
        {LineKind::kAutomatic, "", "/dev/pts/9", "9600"},  // the platform found a device
        {LineKind::kStdio, "", "STDIO", "9600"},
        {LineKind::kSocket, "115200", "SOCKET", "115200"},
        {LineKind::kConnect, "", "SOCKET", "9600"},
        {LineKind::kTelnetSocket, "38400", "TELNET", "38400"},
        {LineKind::kListen, "", "TELNET", "9600"},
        {LineKind::kDevice, "1200", "/dev/pts/9", "1200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port + " " + c.speed);
        AsCaller();
        door.CallerName = "Jane Caller";
        door.CallerInfo[2] = "Springfield";
        door.CallerInfo[28] = "/dev/pts/9";
        door.PortSpeed = "9600";
        door.BoardSpeed = c.boardSpeed;
        LineSettings settings;
        settings.kind = c.kind;
        // Replaces the whole list, so no kind of line from an earlier round is left in it.
        fake.serial.opened = {settings};
        EXPECT_EQ(Run(&Door::DrawStatusBar), -1);
        ExpectBarRow(fake.screen, 24,
                     {{1, "Jane Caller, Springfield", 0},
                      {36, "Baud: ", 15},
                      {49, c.port, 0},  // the door's name then cuts a device path to "/dev/pt"
                      {42, c.speed, 0},
                      {56, "Marchfield", 14}});
    }
}

TEST_F(SysopTest, ChangingWidthsLeaveNoStaleDigit) {
    AsCaller();
    const float minute = door.Ticks / kTicksPerMinute;
    door.TimeLimit = minute + 1000;
    door.DrawStatusBar();
    ASSERT_EQ(TimeField(), " 1000 ");
    struct Step {
        float minutesLeft;
        std::string shown;
    };
    // The order matters, as each figure is drawn over the one before. Going from 1000 to 999, the
    // last 0 in column 79 must be blanked, and 9999 must do the same to column 80 after 10000.
    for (const Step& step : std::vector<Step>{{999, " 999  "},
                                              {100, " 100  "},
                                              {99, " 99   "},
                                              {10, " 10   "},
                                              {9, " 9    "},
                                              {10000, " 10000"},
                                              {9999, " 9999 "},
                                              {29.5f, " 29.5 "},
                                              {28.5f, " 28.5 "},
                                              {9.5f, " 9.5  "}}) {
        door.TimeLimit = minute + step.minutesLeft;
        door.UpdateTimeLeft();
        EXPECT_EQ(TimeField(), step.shown) << step.minutesLeft;
    }
}

// Every line sent redraws the time left: the same figure changes no cell, so a console that
// drew it has nothing to draw again.
TEST_F(SysopTest, RedrawingTheSameTimeLeftChangesNoCell) {
    AsCaller();
    const float minute = door.Ticks / kTicksPerMinute;
    door.TimeLimit = minute + 45;
    door.DrawStatusBar();
    // The count is taken after the first drawing and must stand still through two updates. The
    // later change from 45 to 44 has to move it, which shows that the count does react to a
    // changed digit.
    const std::uint64_t drawn = fake.screen.Version();
    door.UpdateTimeLeft();
    door.UpdateTimeLeft();
    EXPECT_EQ(fake.screen.Version(), drawn);
    EXPECT_EQ(TimeField(), " 45   ");
    door.TimeLimit = minute + 44;
    door.UpdateTimeLeft();
    EXPECT_GT(fake.screen.Version(), drawn);
    EXPECT_EQ(TimeField(), " 44   ");
}

TEST_F(SysopTest, AFigureTooWideTouchesNoOtherCell) {
    AsCaller();
    door.CallerInfo[2] = "Springfield";
    door.DrawStatusBar();
    fake.screen.Locate(12, 40, true);
    fake.screen.Write("game text");
    // A copy by value, so the drawing below cannot alter what it is compared with.
    ScreenModel before = fake.screen;

    // Seven digits for six cells: the 7 is dropped at column 80 and must neither wrap nor scroll
    // the screen.
    door.TimeLimit = door.Ticks / kTicksPerMinute + 1234567;
    door.UpdateTimeLeft();

    EXPECT_EQ(TimeField(), "123456");
    for (int row = 1; row <= 25; ++row) {
        // Row 25 is compared only to column 74, since the six cells after it are the ones meant to
        // change.
        for (int column = 1; column <= (row == 25 ? 74 : 80); ++column) {
            EXPECT_EQ(fake.screen.At(row, column), before.At(row, column))
                << "row " << row << " column " << column;
        }
    }
    EXPECT_EQ(fake.screen.ScrollCount(), 0u);
    EXPECT_EQ(fake.screen.CursorRow(), 12);
    // "game text" has nine characters, so writing it from column 40 left the cursor at 49.
    EXPECT_EQ(fake.screen.CursorColumn(), 49);
}

TEST_F(SysopTest, CursorComesBackNoLowerThanRow23) {
    AsCaller();
    door.DrawStatusBar();
    struct Place {
        int row, column, backRow, backColumn;
    };
    // Rows 24 and 25 belong to the bar, so a cursor found there is moved up to row 23 with its
    // column kept. Column 81, one past the last cell, comes back unchanged and does not wrap into
    // the bar.
    for (const Place& p : std::vector<Place>{{24, 10, 23, 10},
                                             {25, 80, 23, 80},
                                             {12, 34, 12, 34},
                                             {23, 81, 23, 81},
                                             {1, 1, 1, 1}}) {
        fake.screen.Locate(p.row, p.column, false);
        fake.screen.SetColour(12, 3);
        door.UpdateTimeLeft();
        EXPECT_EQ(fake.screen.CursorRow(), p.backRow) << p.row << "," << p.column;
        EXPECT_EQ(fake.screen.CursorColumn(), p.backColumn) << p.row << "," << p.column;
        EXPECT_TRUE(fake.screen.CursorVisible());
        // The position is restored but the colour is not: 12 on 3 was set before the update, and
        // 11 on 0 is current after it.
        EXPECT_EQ(fake.screen.Foreground(), 11);
        EXPECT_EQ(fake.screen.Background(), 0);
        EXPECT_EQ(fake.screen.ScrollBottom(), 23);
    }
}

TEST_F(SysopTest, NoMinutesLeftEndsTheDoorAtTheFirstDrawing) {
    AsCaller();
    // The limit is the present minute itself, so zero minutes are left and the drawing does not
    // return to its caller.
    door.TimeLimit = door.Ticks / kTicksPerMinute;
    EXPECT_EQ(Run(&Door::DrawStatusBar), 0);
    EXPECT_TRUE(door.TimeExpired);
    // The caller's screen is cleared by the queued form feed and the polite closing follows.
    EXPECT_EQ(fake.serial.sent, "\f" + kPoliteClosing);
    EXPECT_NE(fake.serial.dtrRaisedAt, std::string::npos);
}

TEST_F(SysopTest, TheLastTickOfTheMinuteBeforeTheLimitLeavesOneMinute) {
    AsCaller();
    door.TimeLimit = 601;
    // One tick short of minute 601 the field still reads a whole 1, neither 0 nor a fraction. The
    // next tick reaches the limit.
    fake.ticks.now = 601 * kTicksPerMinute - 1;
    EXPECT_EQ(Run(&Door::DrawStatusBar), -1);
    EXPECT_EQ(TimeField(), " 1    ");
    fake.ticks.now += 1;
    door.OutputLine = "next";
    // Sending a line is enough to notice the limit, with no call to draw the bar, because each
    // line sent also updates the time left.
    EXPECT_EQ(Run(&Door::SendLine), 0);
    EXPECT_TRUE(door.TimeExpired);
}

}  // namespace
}  // namespace marchfield::test
