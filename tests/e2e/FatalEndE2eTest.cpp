// Every fatal end of the real door as the board's log and the sysop see it: one line on standard
// error naming what failed, the file or line concerned and the log entry, the bytes of a hostile
// board's files and paths written as text, and the line still on the sysop's terminal once the
// door has put it back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/DropFileFolder.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

using FatalEndE2eTest = E2eTest;

// A name no machine has, made of what a hostile board would put there: a screen clear, a title
// change, a C1 control and a line end that would forge a second log line.
const std::string kHostile = "\x1b[2J\x1b]2;owned\x07\x9b\r\nERROR";
const std::string kHostileText = "\\x1b[2J\\x1b]2;owned\\x07\\x9b\\x0d\\x0aERROR";
// The same in a line of a file, which cannot hold the line end.
const std::string kHostileLine = "\x1b[2J\x1b]2;owned\x07\x9b";
const std::string kHostileLineText = "\\x1b[2J\\x1b]2;owned\\x07\\x9b";

std::vector<std::string> Lines(int count, const std::string& text) {
    return std::vector<std::string>(static_cast<std::size_t>(count), text);
}

TEST_F(FatalEndE2eTest, EveryFatalEndSaysWhatFailedOnStandardError) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::string> arguments;
        int status;
        std::string message;  // after "marchfield: ", before the line end
    };
    const auto dropFiles = [this] { WriteDropFiles(); };
    const std::vector<Case> cases = {
        {"no configuration",
         [this] { WriteDropFiles(false); },
         {"LAUNCH.TXT"},
         66,
         "the configuration file \"PINEWOOD.CFG\" is missing; ERROR # 53  AT  110  IN Marchfield"},
        {"a configuration of two lines",
         [this] {
             WriteDropFiles();
             WriteFile("PINEWOOD.CFG", "Sysop Sam\r\nPinewood\r\n");
         },
         {"LAUNCH.TXT"},
         65,
         "the configuration file \"PINEWOOD.CFG\" has 2 lines, fewer than 5; ERROR # 62  AT  110  "
         "IN Marchfield"},
        {"a configuration that is a folder",
         [this] {
             WriteDropFiles(false);
             std::filesystem::create_directory(Path("PINEWOOD.CFG"));
         },
         {"LAUNCH.TXT"},
         74,
         "the configuration file \"PINEWOOD.CFG\" is a folder, not a file; ERROR # 75  AT  110  IN "
         "Marchfield"},
        {"a missing launch file of a hostile name",
         dropFiles,
         {"LAUNCH" + kHostile},
         66,
         "the launch file \"LAUNCH" + kHostileText +
             "\" is missing; ERROR # 53  AT  120  IN Marchfield"},
        {"a launch file naming a hostile missing file",
         [this] {
             WriteDropFiles();
             WriteFile("LAUNCH.TXT", "CALL" + kHostileLine + ".BBS\r\n\r\n");
         },
         {"LAUNCH.TXT"},
         66,
         "the caller-information file \"CALL" + kHostileLineText +
             ".BBS\" (line 1 of the launch file \"LAUNCH.TXT\") is missing; ERROR # 53  AT  130  "
             "IN "
             "Marchfield"},
        {"a missing drop file",
         dropFiles,
         {"--stdio", "/nowhere/DOOR32.SYS"},
         66,
         "the drop file \"/nowhere/DOOR32.SYS\" is missing; ERROR # 53  AT  130  IN Marchfield"},
        {"a DOOR32.SYS of three lines",
         [this] {
             WriteDropFiles();
             WriteFile("DOOR32.SYS", JoinLines(Lines(3, "2")));
         },
         {"--stdio", "DOOR32.SYS"},
         65,
         "the drop file \"DOOR32.SYS\" has 3 lines, fewer than the 11 of a DOOR32.SYS; ERROR # 62  "
         "AT  130  IN Marchfield"},
        {"a DOOR32.SYS whose time is no number",
         [this] {
             WriteDropFiles();
             std::vector<std::string> lines = Lines(11, "1");
             lines[8] = "sixty" + kHostileLine;
             WriteFile("door32.sys", JoinLines(lines));
         },
         {"--stdio", "door32.sys"},
         65,
         "the drop file \"door32.sys\" is no DOOR32.SYS: line 9 is no whole number; ERROR # 62  AT "
         " 130  IN Marchfield"},
        {"a --dropfile of no known kind",
         [this] {
             WriteDropFiles();
             WriteFile("node" + kHostile + ".txt", JoinLines(Lines(5, "x")));
         },
         {"--stdio", "--dropfile=node" + kHostile + ".txt"},
         65,
         "the drop file \"node" + kHostileText +
             ".txt\" is of no known kind (5 lines; a DOOR32.SYS has 11 or 12, a DOOR.SYS 31 or "
             "more with a COM port on line 1, a caller-information file 30 or more); ERROR # 62  "
             "AT  130  IN Marchfield"},
        {"a DOOR.SYS without its COM port",
         [this] {
             WriteDropFiles();
             WriteFile("DOOR.SYS", JoinLines(Lines(52, "0")));
         },
         {"--stdio", "DOOR.SYS"},
         65,
         "the drop file \"DOOR.SYS\" is no DOOR.SYS: line 1 names no COM port; ERROR # 62  AT  "
         "130  IN Marchfield"},
        {"a line 29 device that does not exist",
         [this] {
             callerInfo[28] = "/dev/marchfield-" + kHostileLine;
             WriteDropFiles();
         },
         {"LAUNCH.TXT"},
         66,
         "the caller's line: cannot open the line \"/dev/marchfield-" + kHostileLineText +
             "\" (line 29 of CALLINFO.BBS): no such device; ERROR # 53  AT  141  IN Marchfield"},
        {"a line 29 that names no device",
         [this] {
             callerInfo[28] = "NONE";
             WriteDropFiles();
         },
         {"CALLINFO.BBS"},
         69,
         "the caller's line: cannot open the line \"NONE\" (line 29 of CALLINFO.BBS): it is "
         "neither COM1 to COM4 nor a device path beginning with /; ERROR # 68  AT  141  IN "
         "Marchfield"},
        {"a device named on the command line",
         dropFiles,
         {"--device=/dev/marchfield-none", "LAUNCH.TXT"},
         66,
         "the caller's line: cannot open the line \"/dev/marchfield-none\": no such device; ERROR "
         "# 53  AT  141  IN Marchfield"},
        {"a speed that is no number",
         [this] {
             speedOverride = "fast" + kHostileLine;
             WriteDropFiles();
         },
         {"LAUNCH.TXT"},
         69,
         "the caller's line: the speed \"fast" + kHostileLineText +
             "\" is no whole number of bits per second; ERROR # 68  AT  140  IN Marchfield"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"PINEWOOD.ERR", "PINEWOOD.CFG"})
            std::filesystem::remove_all(Path(name));
        c.prepare();
        DoorCommand command;
        command.arguments = c.arguments;
        command.descriptors[2] = OpenForWriting("stderr.txt");
        StartHeadless(command);
        EXPECT_EQ(ExitStatus(), c.status);
        EXPECT_EQ(ReadFile("stderr.txt"), "marchfield: " + c.message + "\n");
        // The log holds the entry the line ends with, as it always has.
        const std::string entry = c.message.substr(c.message.rfind("; ") + 2);
        EXPECT_EQ(ErrorLog(), entry + "\r\n");
        EXPECT_EQ(caller.Received(), "");
    }
}

// The start-up note names the file the launch file's first line names: its bytes go out as text.
TEST_F(FatalEndE2eTest, TheStartUpNoteWritesTheLaunchFilesFirstLineAsText) {
    config[4] = "11";  // the caller is refused: the door ends at once, with status 0
    WriteDropFiles();
    const std::string name = "CALL" + kHostileLine + ".BBS";
    WriteFile(name, ReadFile("CALLINFO.BBS"));
    WriteFile("LAUNCH.TXT", name + "\r\n\r\n");
    DoorCommand command;
    command.descriptors[2] = OpenForWriting("stderr.txt");
    StartHeadless(command);
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(ReadFile("stderr.txt"), "marchfield: drop file CALL" + kHostileLineText +
                                          ".BBS; line: device " + caller.SlavePath() +
                                          ", no telnet; console: none (standard output is no "
                                          "terminal)\n");
}

// The sample folder started without --listen or LOCAL opens no terminal that happens to exist:
// its line 29 names no device, and the door says so in words.
TEST_F(FatalEndE2eTest, TheSampleStartedWithoutListenIsRefusedClearly) {
    for (const char* name : {"PINEWOOD.CFG", "CALLINFO.BBS", "LAUNCH.TXT"}) CopySample(name);
    for (const char* argument : {"CALLINFO.BBS", "LAUNCH.TXT"}) {
        SCOPED_TRACE(argument);
        std::filesystem::remove(Path("PINEWOOD.ERR"));
        DoorCommand command;
        command.arguments = {argument};
        command.redirections = "2> stderr.txt";
        StartInPane(command);
        EXPECT_EQ(ExitStatus(), 69) << pane->Capture();
        EXPECT_EQ(ReadFile("stderr.txt"),
                  "marchfield: the caller's line: cannot open the line \"NONE\" (line 29 of "
                  "CALLINFO.BBS): it is neither COM1 to COM4 nor a device path beginning with /; "
                  "ERROR # 68  AT  141  IN Marchfield\n");
        EXPECT_EQ(ErrorLog(), "ERROR # 68  AT  141  IN Marchfield\r\n");
    }
}

// The sysop who started the door by hand reads the line on the terminal the door drew on: it comes
// after the terminal is put back, and nothing the door does afterwards clears it away.
TEST_F(FatalEndE2eTest, TheLineStaysOnTheSysopsTerminal) {
    callerInfo[28] = "/dev/marchfield-" + kHostileLine;
    WriteDropFiles();
    DoorCommand command;
    command.after = "sleep 30";  // the pane stays as the door left it
    StartInPane(command);
    EXPECT_EQ(ExitStatus(), 66) << pane->Capture();
    const std::string message =
        "marchfield: the caller's line: cannot open the line "
        "\"/dev/marchfield-" +
        kHostileLineText +
        "\" (line 29 of CALLINFO.BBS): no such device; ERROR # 53  AT  "
        "141  IN Marchfield";
    // tmux wraps the line at the pane's width: the rows are joined to find it.
    std::string shown;
    std::vector<std::string> rows = Rows();
    while (!rows.empty() && rows.back().find_first_not_of(' ') == std::string::npos)
        rows.pop_back();
    for (const std::string& row : rows) shown += row.substr(0, row.find_last_not_of(' ') + 1);
    EXPECT_TRUE(shown.ends_with(message)) << pane->Capture();
    EXPECT_EQ(CountOf(shown, "marchfield:"), 1u) << pane->Capture();
    // The file's controls reached the terminal as text, not as a screen clear and a title.
    EXPECT_NE(shown.find("\\x1b]2;owned\\x07"), std::string::npos) << pane->Capture();
}

}  // namespace
}  // namespace marchfield::test
