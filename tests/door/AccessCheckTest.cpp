// The caller's time limit and the two access checks of the start-up: security level and the
// downloads-per-upload ratio, in double precision, with their notices and the polite closing.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "door/Door.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

// These codes are what the caller's line receives. The sysop's screen is checked by colour number
// instead, where bright red is 12.
const std::string kRed = "\x1b[1;31;40m";
const std::string kGreen = "\x1b[1;32;40m";
const std::string kCyan = "\x1b[1;36;40m";
const std::string kYellow = "\x1b[1;33;40m";
const std::string kWhite = "\x1b[1;37;40m";
// The same CR, LF, CR that Door::SendLine puts after each line it does not echo.
const std::string kLineEnd = "\r\n\r";

// What a caller with colour receives of the polite closing.
std::string PoliteClosing() {
    // Compared byte for byte, so the blanks at the edges of the pieces count. The first line is a
    // single blank without a colour code, and the third is 43 blanks.
    return " " + kLineEnd + kWhite + "Closing The " + kGreen + "Marchfield" + kYellow + " Door " +
           kCyan + "And" + kLineEnd + std::string(43, ' ') + kLineEnd + kYellow + "Reloading" +
           kWhite + " WILDCAT!" + kYellow + " Please wait while " + kRed + "Pinewood Hollow" +
           kYellow + " Reloads" + kLineEnd;
}

const std::string kNotAuthorized = "You are not authorized to run this door";
const std::string kTryUploading = "Maybe you should try uploading";
const std::string kUploadFirst = "a little bit before running this door";

enum class Outcome { kAdmitted, kRefusedSecurity, kRefusedRatio };

struct AccessCase {
    const char* name;
    // The values are kept as text, just as they go into the drop files, so that a case can hold an
    // empty field, a word or a number out of range.
    std::string minSecurity, maxRatio;
    std::string security, uploads, downloads;
    Outcome outcome;
    // The uploads field as the door holds it after the checks. It differs from `uploads` in one
    // case: 0 uploads with 5 downloads against 4 becomes 1, and 5 / 1 is above 4. With 4 downloads
    // the caller is admitted and the 0 stays.
    std::string uploadsAfter;
};

// The console row holding `text`, 0 when none does.
int RowWith(const ScreenModel& screen, const std::string& text) {
    // Rows count from 1, which leaves 0 free to mean that no row holds the text.
    for (int row = 1; row <= Console::kRows; ++row) {
        if (screen.RowText(row).find(text) != std::string::npos) return row;
    }
    return 0;
}

TEST_F(StartUpTest, AccessChecksAdmitOrRefuseTheCaller) {
    using enum Outcome;
    // The large values sit where single precision gives out: 16777217 would round to 16777216 as a
    // float, making level and minimum equal and admitting the caller. 1e999 is beyond a double.
    // Taken as infinity on both sides, the quotient is not a number, and a plain "greater than" is
    // false for that, yet the case must be refused. The limits themselves are admitted: 8 / 2
    // against 4 passes, 8.5 / 2 = 4.25 does not.
    const std::vector<AccessCase> cases = {
        {"security equal to the minimum", "10", "0", "10", "1", "1", kAdmitted, "1"},
        {"security one below", "10", "0", "9", "1", "1", kRefusedSecurity, "1"},
        {"security with a fraction below", "10", "0", "9.99", "1", "1", kRefusedSecurity, "1"},
        {"security text counts as 0", "1", "0", "abc", "1", "1", kRefusedSecurity, "1"},
        {"minimum text counts as 0", "abc", "0", "0", "1", "1", kAdmitted, "1"},
        {"minimum and level told apart in double precision", "16777217", "0", "16777216", "1", "1",
         kRefusedSecurity, "1"},
        {"ratio 0 is off", "0", "0", "10", "0", "1000", kAdmitted, "0"},
        {"an empty ratio is off", "0", "", "10", "", "1000", kAdmitted, ""},
        {"a ratio text is off", "0", "abc", "10", "abc", "1000", kAdmitted, "abc"},
        {"no uploads, 5 downloads against 4", "0", "4", "10", "0", "5", kRefusedRatio, "1"},
        {"no uploads, 4 downloads against 4", "0", "4", "10", "0", "4", kAdmitted, "0"},
        {"empty uploads, 4 downloads against 4", "0", "4", "10", "", "4", kAdmitted, "0"},
        {"uploads text, 4 downloads against 4", "0", "4", "10", "none", "4", kAdmitted, "0"},
        {"ratio equal to the maximum", "0", "4", "10", "2", "8", kAdmitted, "2"},
        {"ratio just above the maximum", "0", "4", "10", "2", "8.5", kRefusedRatio, "2"},
        {"ratio told apart in double precision", "0", "16777216", "10", "1", "16777217",
         kRefusedRatio, "1"},
        {"a ratio past all measure is refused", "0", "4", "10", "1e999", "1e999", kRefusedRatio,
         "1e999"},
        {"the ratio with a fraction", "0", "2.5", "10", "2", "5", kAdmitted, "2"},
        {"security is checked first", "10", "4", "9", "0", "5", kRefusedSecurity, "0"},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The new values must be in place before WriteDropFiles, and the files written before
        // StartUp.
        config[4] = c.minSecurity;
        config[3] = c.maxRatio;
        callerInfo[3] = c.security;
        callerInfo[24] = c.uploads;
        callerInfo[25] = c.downloads;
        WriteDropFiles();
        NewCall();

        const int status = StartUp();
        EXPECT_EQ(door->CallerInfoLine(25), c.uploadsAfter);
        if (c.outcome == kAdmitted) {
            // StartUp gives -1 when the door may go on, and the exit status when the run has
            // ended; a refusal is an orderly end with 0.
            EXPECT_EQ(status, -1);
            EXPECT_EQ(fake.serial.sent, "");
            continue;
        }
        EXPECT_EQ(status, 0);
        std::string notice = kRed + kNotAuthorized + kLineEnd;
        if (c.outcome == kRefusedRatio) {
            notice = kRed + kTryUploading + kLineEnd + kRed + kUploadFirst + kLineEnd;
        }
        EXPECT_EQ(fake.serial.sent, notice + PoliteClosing());
        // The recorded position equals the total number of bytes sent, so DTR was raised after the
        // last byte of the closing and nothing followed it.
        EXPECT_EQ(fake.serial.dtrRaisedAt, fake.serial.sent.size());
        const std::string& first = c.outcome == kRefusedRatio ? kTryUploading : kNotAuthorized;
        const int row = RowWith(fake.screen, first);
        // Must stop the test, because row 0 is not a row whose cells can be looked at.
        ASSERT_NE(row, 0);
        EXPECT_EQ(fake.screen.At(row, 1).foreground, 12);
        if (c.outcome == kRefusedRatio) {
            ASSERT_EQ(RowWith(fake.screen, kUploadFirst), row + 1);
            EXPECT_EQ(fake.screen.At(row + 1, 1).foreground, 12);
        }
    }
}

TEST_F(StartUpTest, ARefusedCallerWithoutColourGetsPlainText) {
    callerInfo[5] = "MONO";
    callerInfo[3] = "1";
    config[4] = "2";
    WriteDropFiles();
    ASSERT_EQ(StartUp(), 0);
    // The 4 extra bytes are the three of kLineEnd and the single blank that opens the polite
    // closing.
    EXPECT_EQ(fake.serial.sent.substr(0, kNotAuthorized.size() + 4),
              kNotAuthorized + kLineEnd + " ");
    EXPECT_EQ(fake.serial.sent.find('\x1b'), std::string::npos);
}

TEST_F(StartUpTest, TimeLimitIsTheStartMinutePlusTheMinutesLeft) {
    struct Case {
        const char* minutesLeft;
        std::uint64_t now;
        float timeLimit;
    };
    const std::uint64_t minute600 = 600 * kTicksPerMinute;
    // The limit is a minute on the clock: 600 + 45 = 645. Text that is no number adds 0, a leading
    // blank is skipped, and a negative value puts the limit before the start, 600 - 10 = 590. A
    // value too large for a float gives infinity.
    const std::vector<Case> cases = {
        {"45", minute600, 645.0f},
        {"0", minute600, 600.0f},
        {"", minute600, 600.0f},
        {"none", minute600, 600.0f},
        {" 30", minute600, 630.0f},
        {"2.5", minute600, 602.5f},
        {"-10", minute600, 590.0f},
        {"45", minute600 + kTicksPerMinute - 1, 645.0f},  // the start minute is rounded down
        {"1e999", minute600, std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutesLeft);
        callerInfo[4] = c.minutesLeft;
        WriteDropFiles();
        fake.ticks.now = c.now;
        // Even a caller with no minutes or fewer gets through the start-up; running out of time is
        // acted on later.
        ASSERT_EQ(StartUp(), -1);
        // An exact comparison is sound here because each expected value can be held by a float
        // without rounding.
        EXPECT_EQ(door->TimeLimit, c.timeLimit);
    }
}

TEST_F(StartUpTest, LocalModeGetsAThousandMinutesWhateverTheCallerFileSays) {
    callerInfo[27] = "LOCAL";
    callerInfo[4] = "5";
    WriteDropFiles();
    // The 500 extra ticks are less than a minute and are rounded away: 600 + 1000 = 1600. The 5
    // minutes in the caller file play no part.
    fake.ticks.now = 600 * kTicksPerMinute + 500;
    ASSERT_EQ(StartUp(), -1);
    EXPECT_EQ(door->TimeLimit, 1600.0f);
}

// The caller with no time left is let in and sent back when the status bar first shows the
// time: the polite closing follows the form feed, and nothing of the game.
TEST_F(StartUpTest, ACallerWithNoMinutesLeftIsSentBackAtTheFirstStatusBar) {
    callerInfo[4] = "0";
    WriteDropFiles();
    // Runs the whole door, not just StartUp, since the time is first found to be over when the
    // status bar is drawn. The run still ends with 0 and an empty log.
    EXPECT_EQ(RunDoor(), 0);
    EXPECT_TRUE(door->TimeExpired);
    EXPECT_EQ(fake.serial.sent, "\f" + PoliteClosing());
    EXPECT_EQ(ErrorLog(), "");
}

}  // namespace
}  // namespace marchfield::test
