// What the start-up makes of the caller-information file and the launch file: local mode, the
// caller's colours, the line's speed and framing.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "door/Door.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

// The middle number picks the foreground: 34 blue, 32 green, 36 cyan, 31 red, 35 magenta, 33
// yellow, 37 white; the 1 makes it bold and the 40 gives a black background. The values are given
// by position, so their order must follow the member order of AnsiColourSet.
const AnsiColourSet kCallerColours = {"\x1b[1;34;40m", "\x1b[1;32;40m", "\x1b[1;36;40m",
                                      "\x1b[1;31;40m", "\x1b[1;35;40m", "\x1b[1;33;40m",
                                      "\x1b[1;37;40m"};

// Compares field by field. A colour added to AnsiColourSet must be added here too, or a difference
// in it would go unnoticed.
bool SameColours(const AnsiColourSet& a, const AnsiColourSet& b) {
    return a.blue == b.blue && a.green == b.green && a.cyan == b.cyan && a.red == b.red &&
           a.magenta == b.magenta && a.yellow == b.yellow && a.white == b.white;
}

// True when all seven colours equal those of a default set, so a partly filled set is neither this
// nor equal to kCallerColours.
bool NoColours(const AnsiColourSet& colours) {
    return SameColours(colours, AnsiColourSet{});
}

// True when F7 and F8 are both enabled. False does not prove both are off, as one enabled key
// gives a count of 1.
bool ChatKeysEnabled(const Door& door) {
    int enabled = 0;
    for (const HotKey& hotKey : door.HotKeys) {
        if ((hotKey.key == key::kF7 || hotKey.key == key::kF8) && hotKey.enabled) ++enabled;
    }
    return enabled == 2;
}

// One row is a set of changes to the admitted caller plus the settings expected on the line. An
// empty speedOverride means the launch file gives no speed of its own.
struct CallerCase {
    const char* name;
    std::vector<std::pair<int, std::string>> lines;  // caller-information lines to change
    std::string speedOverride;
    bool colour;
    std::string portSpeed;
    LineSettings opened;
};

TEST_F(StartUpTest, CallerInformationGivesTheLineAndTheColours) {
    const std::vector<CallerCase> cases = {
        {"the usual caller", {}, "", true, "2400", {"COM2", 2400, 'N', 8, 1}},
        {"code 1 is 300", {{2, "1"}}, "", true, "300", {"COM2", 300, 'N', 8, 1}},
        {"code 2 is 1200", {{2, "2"}}, "", true, "1200", {"COM2", 1200, 'N', 8, 1}},
        {"code 3 is 9600", {{2, "3"}}, "", true, "9600", {"COM2", 9600, 'N', 8, 1}},
        {"an empty code is 9600", {{2, ""}}, "", true, "9600", {"COM2", 9600, 'N', 8, 1}},
        {"code 0 with a blank is 9600", {{2, "0 "}}, "", true, "9600", {"COM2", 9600, 'N', 8, 1}},
        {"COM1 is opened by its name", {{29, "COM1"}}, "", true, "2400", {"COM1", 2400, 'N', 8, 1}},
        {"com1 is not COM1", {{29, "com1"}}, "", true, "2400", {"com1", 2400, 'N', 8, 1}},
        {"a device path",
         {{29, "/dev/ttyUSB0"}},
         "",
         true,
         "2400",
         {"/dev/ttyUSB0", 2400, 'N', 8, 1}},
        {"line 27 not starting with 8 is even parity",
         {{27, "7E1"}},
         "",
         true,
         "2400",
         {"COM2", 2400, 'E', 7, 1}},
        {"an empty line 27 is even parity",
         {{27, ""}},
         "",
         true,
         "2400",
         {"COM2", 2400, 'E', 7, 1}},
        {"line 27 of a lone 8", {{27, "8"}}, "", true, "2400", {"COM2", 2400, 'N', 8, 1}},
        {"the launch file's speed wins", {}, "19200", true, "2400", {"COM2", 19200, 'N', 8, 1}},
        {"color in small letters gives no colour",
         {{6, "color"}},
         "",
         false,
         "2400",
         {"COM2", 2400, 'N', 8, 1}},
        {"COLOR with a blank gives no colour",
         {{6, "COLOR "}},
         "",
         false,
         "2400",
         {"COM2", 2400, 'N', 8, 1}},
    };
    for (const CallerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture keeps callerInfo between rows, so each row must start again from the
        // unchanged caller.
        callerInfo = AdmittedCaller();
        for (const auto& [line, text] : c.lines) callerInfo[line - 1] = text;
        speedOverride = c.speedOverride;
        WriteDropFiles();
        NewCall();

        ASSERT_EQ(StartUp(), -1);
        EXPECT_FALSE(door->LocalMode);
        EXPECT_EQ(door->CallerName, "JANE CALLER");
        // The two colour checks together demand all or nothing; a set with just some colours would
        // fail one of them.
        EXPECT_EQ(SameColours(door->AnsiColours, kCallerColours), c.colour);
        EXPECT_EQ(NoColours(door->AnsiColours), !c.colour);
        EXPECT_EQ(door->PortSpeed, c.portSpeed);
        // Without a speed in the launch file the override takes the caller's, 2400 in the usual
        // row. With "19200" it keeps that, while PortSpeed still says 2400.
        EXPECT_EQ(door->SpeedOverride, c.speedOverride.empty() ? c.portSpeed : c.speedOverride);
        ASSERT_EQ(fake.serial.opened.size(), 1u);
        const LineSettings& opened = fake.serial.opened[0];
        EXPECT_EQ(opened.port, c.opened.port);
        EXPECT_EQ(opened.speed, c.opened.speed);
        EXPECT_EQ(opened.parity, c.opened.parity);
        EXPECT_EQ(opened.dataBits, c.opened.dataBits);
        EXPECT_EQ(opened.stopBits, c.opened.stopBits);
        EXPECT_TRUE(ChatKeysEnabled(*door));
        EXPECT_EQ(door->TimeLimit, 645.0f);  // minute 600 and the caller's 45
        // Nothing is said to an admitted caller at start-up.
        EXPECT_EQ(fake.serial.sent, "");
    }
}

TEST_F(StartUpTest, Line28LocalIsTheSysopYetTheRestOfTheFileIsRead) {
    callerInfo[27] = "LOCAL";
    WriteDropFiles();
    ASSERT_EQ(StartUp(), -1);
    EXPECT_TRUE(door->LocalMode);
    EXPECT_EQ(door->CallerName, "Sysop Sam");
    EXPECT_EQ(door->CallerInfoLine(3), "SPRINGFIELD, IL");
    EXPECT_EQ(door->CallerInfoLine(30), "LINE 30");
    // Colour is still taken from line 6, though no caller is there to see it.
    EXPECT_TRUE(SameColours(door->AnsiColours, kCallerColours));
    EXPECT_FALSE(ChatKeysEnabled(*door));
    // The caller's 45 minutes do not count in local mode: the limit is 1600 rather than 645, as
    // with LOCAL on the command line.
    EXPECT_EQ(door->TimeLimit, 1600.0f);
    EXPECT_TRUE(fake.serial.opened.empty());
}

TEST_F(StartUpTest, Line28MustBeExactlyLocal) {
    // Each text misses by letter case, a trailing blank or a leading blank, so trimming or case
    // folding would break this test.
    for (const char* text : {"local", "LOCAL ", " LOCAL"}) {
        SCOPED_TRACE(text);
        callerInfo[27] = text;
        WriteDropFiles();
        ASSERT_EQ(StartUp(), -1);
        EXPECT_FALSE(door->LocalMode);
    }
}

TEST_F(StartUpTest, LocalOnTheCommandLineReadsOnlyTheConfiguration) {
    WriteFile("PINEWOOD.CFG", JoinLines(config));  // no launch file, no caller file
    ASSERT_EQ(StartUp("LOCAL"), -1);
    EXPECT_TRUE(door->LocalMode);
    EXPECT_EQ(door->CallerName, "Sysop Sam");
    EXPECT_EQ(door->BoardName(), "Pinewood Hollow");
    EXPECT_TRUE(NoColours(door->AnsiColours));
    // With no caller file read, asking for a line must still answer, with empty text.
    for (int line = 1; line <= 30; ++line) EXPECT_EQ(door->CallerInfoLine(line), "") << line;
    EXPECT_EQ(door->TimeLimit, 1600.0f);
    EXPECT_TRUE(fake.serial.opened.empty());
    // Armed in their order, only the chat keys off.
    const std::vector<std::string> armed = {key::kAltD, key::kDown, key::kUp, key::kF10,
                                            key::kF8,   key::kF7,   key::kF2};
    // Stops the test on a wrong count, since the loop below indexes both lists by i.
    ASSERT_EQ(door->HotKeys.size(), armed.size());
    for (std::size_t i = 0; i < armed.size(); ++i) {
        EXPECT_EQ(door->HotKeys[i].key, armed[i]);
        const bool chatKey = armed[i] == key::kF7 || armed[i] == key::kF8;
        EXPECT_EQ(door->HotKeys[i].enabled, !chatKey) << i;
    }
}

TEST_F(StartUpTest, ConfigurationLinesReadWithLfAloneAndTheirOwnBlanks) {
    WriteFile("PINEWOOD.CFG", " Sysop Sam \nPinewood Hollow\n\n4\n10");
    ASSERT_EQ(StartUp("LOCAL"), -1);
    EXPECT_EQ(door->SysopName(), " Sysop Sam ");
    EXPECT_EQ(door->CallerName, " Sysop Sam ");
    EXPECT_EQ(door->MaxRatio(), "4");
    EXPECT_EQ(door->MinSecurity(), "10");
}

}  // namespace
}  // namespace marchfield::test
