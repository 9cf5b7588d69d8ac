// The drop files of each board, read directly from the command line, onto the door's caller
// lines and the line it asks for: CALLINFO.BBS from WILDCAT!, Synchronet and WWIV, DOOR32.SYS
// from every writer, DOOR.SYS of 52 and 31 lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/CommandLine.h"
#include "door/Door.h"
#include "door/DropFileKinds.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;
using Expected = std::map<int, std::string>;  // caller line number -> its text

// Every line ended by `end`.
std::string Ended(const Lines& lines, const std::string& end) {
    // The last line gets its end as well, so a file has as many ends as lines, and an empty list
    // gives a text of no bytes.
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// Cuts a file to its first lines. The count must not be larger than the list, since nothing checks
// it and the iterator would run past the end. The tests cut 52 or 36 lines to 31, 30 or 29, and
// eleven to ten.
Lines First(const Lines& lines, std::size_t count) {
    return Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
}

Lines Door32(const std::string& commType, const std::string& handle, const std::string& bbs,
             const std::string& timeLeft, const std::string& emulation) {
    return {commType, handle, "38400",  bbs,       "12", "Jane Real",
            "JANE",   "50",   timeLeft, emulation, "1"};
}

Lines DoorSys52() {
    Lines lines(52);
    lines[0] = "COM1:";
    lines[1] = "38400";
    lines[2] = "8";
    lines[3] = "1";
    lines[4] = "38400";
    lines[9] = "Jane Real";
    lines[10] = "Springfield, IL";
    lines[13] = "secret";
    lines[14] = "50";
    lines[15] = "42";
    lines[16] = "12/20/26";
    lines[17] = "3600";
    lines[18] = "60";
    lines[19] = "GR";
    lines[20] = "24";
    lines[27] = "3";
    lines[28] = "7";
    lines[31] = "01/02/70";
    lines[35] = "JANE";
    lines[38] = "Y";
    lines[43] = "18:05";
    lines[44] = "20:15";
    return lines;
}

Lines CallerInfo36() {
    return {"JANE CALLER",
            "6",
            "Springfield, IL",
            "50",
            "60",
            "COLOR",
            "secret",
            "12",
            "3600",
            "18:05",
            "18:05 12/22/26",
            "",
            "0",
            "0",
            "0",
            "0",
            "555-1212",
            "12/20/26 20:15",
            "EXPERT",
            "All",
            "12/20/26",
            "42",
            "24",
            "0",
            "3",
            "7",
            "8",
            "REMOTE",
            "COM1",
            "01/02/70",
            "38400",
            "FALSE",
            "Normal Connection",
            "12/22/26 18:05",
            "1",
            "MARCHFLD"};
}

// WWIV's CALLINFO.BBS: 31 lines, lines 17 to 29 ended by LF alone, the rest by CR LF.
std::string WwivCallerInfo() {
    const Lines lines = {
        "Jane Real", "3", " ",        "50",   "59", "COLOR", "X", "12",       "1085",
        "18:05",     "0", "ABCD",     "0",    "0",  "0",     "0", "555-1212", "12/20/26 00:01",
        "EXPERT",    "N", "12/20/26", "42",   "25", "1",     "3", "7",        "8N1",
        "REMOTE",    "1", "01/02/70", "38400"};
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool lfOnly = i + 1 >= 17 && i + 1 <= 29;
        text += lines[i] + (lfOnly ? "\n" : "\r\n");
    }
    return text;
}

// One start of the door: what goes in comes first, down to callerHandedOver, and what must come
// out follows. The rows fill it by position, so a new field in the middle shifts the values of
// each row.
struct KindCase {
    const char* name;
    Args arguments;        // the command line after the program's name
    std::string fileName;  // the file the board wrote
    std::string bytes;
    // Put on the door before StartUp, so it is part of the input and not a result to check.
    bool callerHandedOver;
    Expected callerLines;  // the lines that matter; every line not named must be empty
    // False for rows that name just some of the filled lines, as WWIV's does; the lines they leave
    // out are then not looked at.
    bool checkAllOthersEmpty;
    bool local;
    bool colour;
    // kAutomatic when the command line names no line and the drop file decides; otherwise the kind
    // its option asks for.
    LineKind kind;
    // The socket number taken from the drop file, or -1 when it gives none. Like portUsable it is
    // compared for automatic lines alone.
    int dropFileSocket;
    // Of the automatic rows, the one with a device path, /dev/ttyUSB0, expects true; "COM1", "1"
    // and an empty port expect false.
    bool portUsable;
};

// Starts a door on files the test has already written. The door is kept in the fixture afterwards,
// so a test can read its caller lines, its colours and its failure text.
class DropFileKindsTest : public StartUpTest {
  protected:
    // -1 when the caller was admitted, else the exit status.
    int StartWith(const Args& arguments, bool callerHandedOver) {
        // The drop file and the line option reach the door through these options, just as they
        // would from a real command line. The action is checked with EXPECT because an ASSERT
        // macro returns without a value, which a function returning int cannot do.
        const CommandLineOptions options = ParseCommandLine(arguments);
        EXPECT_EQ(options.action, CommandLineOptions::Action::kRunDoor) << options.usageError;
        // A table test calls this once per row: the new door is built first, and the assignment
        // then destroys the one of the row before.
        door = std::make_unique<Door>(fake, options);
        door->ErrorLogPath = "PINEWOOD.ERR";
        door->CallerHandedOver = callerHandedOver;
        // The failure is caught inside the function that RunToEnd runs, so ErrorTrap writes the
        // log entry and ends the door there, and RunToEnd gives back its exit status. A start that
        // simply returns gives -1.
        return RunToEnd([&] {
            try {
                door->StartUp();
            } catch (const DoorFailure& failure) {
                door->ErrorTrap(failure);
            }
        });
    }
};

// Writes one board's file per row, starts the door on it and compares the caller lines, the local
// and colour settings, and the line that was asked for. The variants are built first from the
// shared base files, so each shows just what its board does differently.
TEST_F(DropFileKindsTest, EachBoardsFileGivesTheCallerLinesAndTheLine) {
    const LineKind automatic = LineKind::kAutomatic;
    // 32699 minutes is this board's way of saying no limit; the row expects it cut to 1440, the
    // minutes of one day.
    Lines eleBbs = Door32("2", "8", "EleBBS", "32699", "1");
    eleBbs.push_back("");  // EleBBS ends with an empty twelfth line
    Lines gap = First(DoorSys52(), 31);
    gap.resize(52);  // Synchronet's "GAP" kind: 31 lines and 21 empty ones
    Lines wwivDoorSys = DoorSys52();
    // Without the colon the port must still come out as COM1, the same as "COM1:" does.
    wwivDoorSys[0] = "COM1";
    wwivDoorSys[19] = "NG";
    wwivDoorSys[38] = "N";
    wwivDoorSys[9] = "";  // no real name: the alias of line 36
    Lines enigmaDoorSys = DoorSys52();
    // 256 minutes is below the limit of 1440 and must stay 256. The two figures emptied below must
    // come out as "0", not as empty lines.
    enigmaDoorSys[18] = "256";
    enigmaDoorSys[27] = "";
    enigmaDoorSys[28] = "";
    Lines localDoorSys = DoorSys52();
    localDoorSys[0] = "COM0:";
    localDoorSys[1] = "2400";
    localDoorSys[2] = "7";
    // 31 lines is the shortest DOOR.SYS accepted. 99999 minutes is cut to 1440 like the unlimited
    // time of a DOOR32.SYS.
    Lines maximus = First(DoorSys52(), 31);
    maximus[4] = "N";
    maximus[18] = "99999";
    Lines wildcat(30);
    for (int i = 0; i < 30; ++i) wildcat[i] = AdmittedCaller()[i];
    wildcat[28] = "/dev/ttyUSB0";

    const Expected door32Caller = {{1, "JANE"}, {2, "3"},  {4, "50"},   {5, "60"},     {6, "COLOR"},
                                   {25, "0"},   {26, "0"}, {27, "8N1"}, {28, "REMOTE"}};
    // The first map is taken by value, so the shared base stays as it was. A change replaces a
    // line or adds one, and an empty text means the line is expected to be empty: {10, ""} drops
    // the 18:05 of doorSysCaller.
    auto withLines = [](Expected lines, const Expected& changes) {
        for (const auto& [number, text] : changes) lines[number] = text;
        return lines;
    };
    const Expected doorSysCaller = {{1, "Jane Real"},
                                    {2, "3"},
                                    {3, "Springfield, IL"},
                                    {4, "50"},
                                    {5, "60"},
                                    {6, "COLOR"},
                                    {7, "secret"},
                                    {10, "18:05"},
                                    {11, "18:05 12/20/26"},
                                    {18, "12/20/26 20:15"},
                                    {22, "42"},
                                    {25, "3"},
                                    {26, "7"},
                                    {27, "8N1"},
                                    {28, "REMOTE"},
                                    {29, "COM1"},
                                    {30, "01/02/70"}};

    Expected synchronet;
    for (int i = 0; i < 30; ++i) synchronet[i + 1] = CallerInfo36()[i];
    Expected wwiv = {{1, "Jane Real"}, {3, " "},    {5, "59"},      {6, "COLOR"}, {11, "0"},
                     {17, "555-1212"}, {27, "8N1"}, {28, "REMOTE"}, {29, "1"},    {30, "01/02/70"}};

    // The handle, not the comm type alone, decides the socket: type 0 with handle 7 or 4 gives
    // that socket, type 2 with -1 gives none. Type 0 with handle 0 is a local caller, unless an
    // option such as --socket=3 names the line. WWIV's time is in seconds: 3600 becomes 60
    // minutes, where the limit alone would have given 1440.
    const std::vector<KindCase> cases = {
        {"Synchronet CALLINFO.BBS, 36 lines, LF",
         {"CALLINFO.BBS"},
         "CALLINFO.BBS",
         Ended(CallerInfo36(), "\n"),
         true,
         synchronet,
         true,
         false,
         true,
         automatic,
         -1,
         false},
        {"WWIV callinfo.bbs, 31 lines, mixed ends, port 1",
         {"callinfo.bbs"},
         "callinfo.bbs",
         WwivCallerInfo(),
         true,
         wwiv,
         false,
         false,
         true,
         automatic,
         -1,
         false},
        {"WILDCAT!-style CALLINFO.BBS read directly keeps its device",
         {"CALLINFO.BBS"},
         "CALLINFO.BBS",
         Ended(wildcat, "\r\n"),
         true,
         {{29, "/dev/ttyUSB0"}, {1, "JANE CALLER"}},
         false,
         false,
         true,
         automatic,
         -1,
         true},
        {"Synchronet DOOR32.SYS, Standard I/O",
         {"DOOR32.SYS"},
         "DOOR32.SYS",
         Ended(Door32("0", "-1", "Synchronet BBS 3.20", "60", "1"), "\n"),
         true,
         door32Caller,
         true,
         false,
         true,
         automatic,
         -1,
         false},
        {"Synchronet DOOR32.SYS, Socket I/O",
         {"DOOR32.SYS"},
         "DOOR32.SYS",
         Ended(Door32("2", "5", "Synchronet BBS 3.20", "60", "1"), "\n"),
         false,
         door32Caller,
         true,
         false,
         true,
         automatic,
         5,
         false},
        {"WWIV door32.sys: comm type 0, a socket, seconds",
         {"door32.sys"},
         "door32.sys",
         Ended(Door32("0", "7", "WWIV", "3600", "1"), "\n"),
         false,
         door32Caller,
         true,
         false,
         true,
         automatic,
         7,
         false},
        {"ENiGMA door32.sys: 2 and -1, fixed time",
         {"door32.sys"},
         "door32.sys",
         Ended(Door32("2", "-1", "ENiGMA 1/2", "546", "1"), "\r\n"),
         true,
         withLines(door32Caller, {{5, "546"}}),
         true,
         false,
         true,
         automatic,
         -1,
         false},
        {"ENiGMA door32.sys of a local logon",
         {"door32.sys"},
         "door32.sys",
         Ended(Door32("0", "0", "ENiGMA 1/2", "546", "1"), "\r\n"),
         false,
         withLines(door32Caller, {{5, "546"}, {28, "LOCAL"}}),
         true,
         true,
         true,
         automatic,
         -1,
         false},
        {"Magicka door32.sys: the caller's socket",
         {"node1/door32.sys"},
         "node1/door32.sys",
         Ended(Door32("2", "9", "Magicka", "45", "1"), "\r\n"),
         false,
         withLines(door32Caller, {{5, "45"}}),
         true,
         false,
         true,
         automatic,
         9,
         false},
        {"Envy door32.sys: comm type 0 and the node socket",
         {"door32.sys"},
         "door32.sys",
         Ended(Door32("0", "4", "Envy", "60", "0"), "\r\n"),
         true,
         withLines(door32Caller, {{6, "MONO"}}),
         true,
         false,
         false,
         automatic,
         4,
         false},
        {"Maximus NG door32.sys: emulation as text",
         {"door32.sys"},
         "door32.sys",
         Ended(Door32("2", "6", "Maximus", "60", "ANSI"), "\n"),
         true,
         door32Caller,
         true,
         false,
         true,
         automatic,
         6,
         false},
        {"Maximus NG door32.sys: ASCII",
         {"door32.sys"},
         "door32.sys",
         Ended(Door32("2", "6", "Maximus", "60", "ASCII"), "\n"),
         true,
         withLines(door32Caller, {{6, "MONO"}}),
         true,
         false,
         false,
         automatic,
         6,
         false},
        {"ViSiON/3 door32.sys: 0 and 0, the caller on fd 3",
         {"--socket=3", "door32.sys"},
         "door32.sys",
         Ended(Door32("0", "0", "ViSiON/3", "60", "1"), "\r\n"),
         false,
         door32Caller,
         true,
         false,
         true,
         LineKind::kSocket,
         -1,
         true},
        {"EleBBS door32.sys: unlimited time, a twelfth empty line",
         {"DOOR32.SYS"},
         "DOOR32.SYS",
         Ended(eleBbs, "\r\n"),
         true,
         withLines(door32Caller, {{5, "1440"}}),
         true,
         false,
         true,
         automatic,
         8,
         false},
        {"Mystic door32.sys, local: 2 and -1",
         {"door32.sys"},
         "door32.sys",
         Ended(Door32("2", "-1", "Mystic", "60", "1"), "\r\n"),
         false,
         door32Caller,
         true,
         false,
         true,
         automatic,
         -1,
         false},
        {"DOOR32.SYS found from its content",
         {"--dropfile", "drop.txt"},
         "drop.txt",
         Ended(Door32("2", "5", "Synchronet", "60", "1"), "\n"),
         true,
         door32Caller,
         true,
         false,
         true,
         automatic,
         5,
         false},
        {"Synchronet DOOR.SYS, 52 lines, LF",
         {"DOOR.SYS"},
         "DOOR.SYS",
         Ended(DoorSys52(), "\n"),
         true,
         doorSysCaller,
         true,
         false,
         true,
         automatic,
         -1,
         false},
        {"Synchronet DOOR.SYS of the GAP kind",
         {"DOOR.SYS"},
         "DOOR.SYS",
         Ended(gap, "\n"),
         true,
         withLines(doorSysCaller,
                   {{10, ""}, {11, "12/20/26"}, {18, "12/20/26"}, {30, ""}, {6, "COLOR"}}),
         true,
         false,
         true,
         automatic,
         -1,
         false},
        {"WWIV DOOR.SYS: no colon, no graphics, the alias",
         {"door.sys"},
         "door.sys",
         Ended(wwivDoorSys, "\n"),
         true,
         withLines(doorSysCaller, {{1, "JANE"}, {6, "MONO"}}),
         true,
         false,
         false,
         automatic,
         -1,
         false},
        {"ENiGMA DOOR.SYS: fixed 256 minutes, no upload figures",
         {"DOOR.SYS"},
         "DOOR.SYS",
         Ended(enigmaDoorSys, "\r\n"),
         true,
         withLines(doorSysCaller, {{5, "256"}, {25, "0"}, {26, "0"}}),
         true,
         false,
         true,
         automatic,
         -1,
         false},
        {"a local DOOR.SYS at 2400 with 7 data bits",
         {"DOOR.SYS"},
         "DOOR.SYS",
         Ended(localDoorSys, "\r\n"),
         true,
         withLines(doorSysCaller, {{2, "0"}, {27, "7E1"}, {28, "LOCAL"}, {29, "COM0"}}),
         true,
         true,
         true,
         automatic,
         -1,
         false},
        {"Maximus NG Door.Sys, 31 lines",
         {"Door.Sys"},
         "Door.Sys",
         Ended(maximus, "\n"),
         true,
         withLines(doorSysCaller,
                   {{5, "1440"}, {10, ""}, {11, "12/20/26"}, {18, "12/20/26"}, {30, ""}}),
         true,
         false,
         true,
         automatic,
         -1,
         false},
        {"a line option wins over the drop file",
         {"--telnet-socket=4", "DOOR32.SYS"},
         "DOOR32.SYS",
         Ended(Door32("2", "5", "Synchronet", "60", "1"), "\n"),
         true,
         door32Caller,
         true,
         false,
         true,
         LineKind::kTelnetSocket,
         -1,
         true},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows use names that differ in letter case alone, and the door finds a name in any
        // case, so a file left from the row before could be read in place of the new one.
        folder.Empty();
        NewCall();
        WriteFile("PINEWOOD.CFG", JoinLines(config));
        // A plain name has an empty parent path and needs no folder; "node1/door32.sys" needs
        // node1 made before the file can be written.
        const std::filesystem::path fileFolder = std::filesystem::path(c.fileName).parent_path();
        if (!fileFolder.empty()) std::filesystem::create_directories(fileFolder);
        WriteFile(c.fileName, c.bytes);

        // A start that fails ends the whole test here, since nothing after it would mean much; the
        // door's own log tells why.
        ASSERT_EQ(StartWith(c.arguments, c.callerHandedOver), -1) << ErrorLog();
        for (const auto& [number, text] : c.callerLines) {
            EXPECT_EQ(door->CallerInfoLine(number), text) << "line " << number;
        }
        if (c.checkAllOthersEmpty) {
            for (int number = 1; number <= 30; ++number) {
                if (c.callerLines.count(number) == 0) {
                    EXPECT_EQ(door->CallerInfoLine(number), "") << "line " << number;
                }
            }
        }
        // Any value but 0 counts as local, so the two are compared as truth values.
        EXPECT_EQ(door->LocalMode != 0, c.local);
        // A caller without colour has empty colour codes; red is looked at for all of them.
        EXPECT_EQ(door->AnsiColours.red.empty(), !c.colour);
        // A local caller has no line, so there is no opened entry for the checks below to read.
        if (c.local) {
            EXPECT_TRUE(fake.serial.opened.empty());
            continue;
        }
        // Exactly one line must have been opened; the ASSERT also guards the access to the first
        // entry below.
        ASSERT_EQ(fake.serial.opened.size(), 1u);
        const LineSettings& opened = fake.serial.opened[0];
        EXPECT_EQ(opened.kind, c.kind);
        // With a line option the drop file does not choose the line, so the values taken from the
        // file are left out of the comparison.
        if (c.kind == automatic) {
            EXPECT_EQ(opened.dropFileSocket, c.dropFileSocket);
            EXPECT_EQ(opened.portUsable, c.portUsable);
            EXPECT_EQ(opened.port, door->CallerInfoLine(29));
        }
        EXPECT_EQ(ErrorLog(), "");
    }
}

// The four files take turns under the same name, which says nothing of their kind. Name and port
// then show which mapping was used: a DOOR32.SYS gives the alias and no port, a DOOR.SYS the real
// name and COM1.
TEST_F(DropFileKindsTest, TheKindComesFromTheContentUnderAnyName) {
    const struct {
        const char* name;
        std::string bytes;
        std::string callerName;
        std::string port;
    } cases[] = {
        {"caller information", Ended(CallerInfo36(), "\r\n"), "JANE CALLER", "COM1"},
        {"DOOR32.SYS", Ended(Door32("2", "5", "x", "60", "1"), "\n"), "JANE", ""},
        {"DOOR.SYS of 52 lines", Ended(DoorSys52(), "\r\n"), "Jane Real", "COM1"},
        {"DOOR.SYS of 31 lines", Ended(First(DoorSys52(), 31), "\n"), "Jane Real", "COM1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Empty();
        NewCall();
        WriteFile("PINEWOOD.CFG", JoinLines(config));
        WriteFile("node7.drop", c.bytes);
        ASSERT_EQ(StartWith({"--dropfile=node7.drop"}, true), -1) << ErrorLog();
        EXPECT_EQ(door->CallerName, c.callerName);
        EXPECT_EQ(door->CallerInfoLine(29), c.port);
    }
}

// The kind is known before the door reads the file for the caller (the console is placed by it):
// by the name when it says, else by what the file holds; a file that cannot be read or fits no
// kind leaves it open, for the door to report when it reads the file.
TEST_F(DropFileKindsTest, TheKindIsKnownBeforeTheDoorStarts) {
    // No configuration is written and no door is made, as DropFileKindOf needs the parsed command
    // line alone.
    WriteFile("callinfo.drop", Ended(CallerInfo36(), "\r\n"));
    WriteFile("door32.drop", Ended(Door32("2", "5", "x", "60", "1"), "\n"));
    WriteFile("doorsys.drop", Ended(DoorSys52(), "\r\n"));
    // One line is too few for any kind.
    WriteFile("short.drop", "JANE\r\n");
    // A folder can be found by its name but not read as a file, and must end like a missing one,
    // without a failure.
    std::filesystem::create_directories("folder.drop");
    const struct {
        Args arguments;
        DropFileKind kind;
    } cases[] = {
        {{"--dropfile=callinfo.drop"}, DropFileKind::kCallerInfo},
        {{"--dropfile=CALLINFO.DROP"}, DropFileKind::kCallerInfo},
        {{"--dropfile=door32.drop"}, DropFileKind::kDoor32},
        {{"--dropfile=doorsys.drop"}, DropFileKind::kDoorSys},
        {{"--dropfile=short.drop"}, DropFileKind::kFromContent},
        {{"--dropfile=missing.drop"}, DropFileKind::kFromContent},
        {{"--dropfile=folder.drop"}, DropFileKind::kFromContent},
        {{"DOOR32.SYS"}, DropFileKind::kDoor32},
        {{"callinfo.bbs"}, DropFileKind::kCallerInfo},
        {{"LAUNCH.TXT"}, DropFileKind::kFromContent},
    };
    // No DOOR32.SYS or callinfo.bbs exists here, so those two rows can be answered by the name
    // alone. CALLINFO.DROP is found although the file was written in small letters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        EXPECT_EQ(DropFileKindOf(ParseCommandLine(c.arguments)), c.kind);
    }
}

// A file that tells nothing of uploads and downloads must not make the caller look like one who
// only takes. Both figures become 0, and 0 downloads are not more than twice 0 uploads.
TEST_F(DropFileKindsTest, FilesWithoutUploadFiguresPassTheRatioCheck) {
    // Each test gets a fixture of its own, so the changed limit does not reach the other tests.
    config[3] = "2";  // at most two downloads per upload
    Lines enigma = DoorSys52();
    enigma[27] = "";
    enigma[28] = "";
    const struct {
        const char* name;
        std::string fileName;
        std::string bytes;
    } cases[] = {
        {"DOOR32.SYS", "DOOR32.SYS", Ended(Door32("2", "5", "x", "60", "1"), "\n")},
        {"DOOR.SYS with empty figures", "DOOR.SYS", Ended(enigma, "\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Empty();
        NewCall();
        WriteFile("PINEWOOD.CFG", JoinLines(config));
        WriteFile(c.fileName, c.bytes);
        ASSERT_EQ(StartWith({c.fileName}, true), -1) << ErrorLog();
        EXPECT_EQ(door->CallerInfoLine(25), "0");
        EXPECT_EQ(door->CallerInfoLine(26), "0");
        // Nothing was sent to the caller, so no refusal was either.
        EXPECT_EQ(fake.serial.sent, "");
    }
}

// The file is written as door32.sys and asked for as DOOR32.SYS, inside a folder, so the search
// must look in that folder and not in the current one. The alias JANE proves that the file was
// read.
TEST_F(DropFileKindsTest, TheNameIsFoundInAnyLetterCase) {
    WriteFile("PINEWOOD.CFG", JoinLines(config));
    std::filesystem::create_directories("node1");
    WriteFile("node1/door32.sys", Ended(Door32("2", "5", "x", "60", "1"), "\n"));
    ASSERT_EQ(StartWith({"node1/DOOR32.SYS"}, true), -1) << ErrorLog();
    EXPECT_EQ(door->CallerName, "JANE");
}

// The rate a DOOR32.SYS or DOOR.SYS gives is kept for the status bar beside the speed code, and
// so is the plain rate a caller-information file gives past its 30 lines; 30 lines give a code
// only.
TEST_F(DropFileKindsTest, TheRateTheBoardGaveIsKept) {
    Lines noRate = CallerInfo36();
    noRate[30] = "FALSE";
    const struct {
        DropFileKind kind;
        Lines lines;
        std::string speed;
    } cases[] = {
        {DropFileKind::kDoor32, Door32("2", "5", "x", "60", "1"), "38400"},
        {DropFileKind::kDoorSys, DoorSys52(), "38400"},
        {DropFileKind::kCallerInfo, CallerInfo36(), "38400"},
        {DropFileKind::kCallerInfo, First(CallerInfo36(), 31), "38400"},
        {DropFileKind::kCallerInfo, First(CallerInfo36(), 30), ""},
        {DropFileKind::kCallerInfo, noRate, ""},
    };
    // MapDropFile works on lines already split, so neither a file nor a door is needed here.
    for (const auto& c : cases) {
        EXPECT_EQ(MapDropFile(c.kind, c.lines, true, 130).speed, c.speed);
    }
    for (const std::string rate : {"115200", " 115200 "}) {
        Lines door32 = Door32("2", "5", "x", "60", "1");
        door32[2] = rate;
        // Blanks around the rate are taken off before it is kept.
        const CallerDropFile mapped = MapDropFile(DropFileKind::kDoor32, door32, true, 130);
        EXPECT_EQ(mapped.speed, "115200");
        EXPECT_EQ(mapped.callerInfo[1], "3");  // the code stays as it was
    }
    // What is no rate, or too wide for the field, is not shown.
    for (const std::string rate : {"", "0", "fast", "12345678", "-300", "0300"}) {
        Lines door32 = Door32("2", "5", "x", "60", "1");
        door32[2] = rate;
        // A rate that is refused does not fail the file: the mapping still succeeds and leaves the
        // speed empty. The field has seven places, so the eight digits of 12345678 are one too
        // many; a sign or a leading zero is refused too.
        EXPECT_EQ(MapDropFile(DropFileKind::kDoor32, door32, true, 130).speed, "") << rate;
    }
}

// WWIV writes speed code 3 for most rates on line 2 and the real rate on line 31: the sysop's
// status bar shows that rate, in the bar's black on magenta, where a file of 30 lines shows the
// code's 9600 as it always has.
TEST_F(DropFileKindsTest, TheStatusBarShowsTheRateOfLine31) {
    const std::string wwiv = WwivCallerInfo();
    const std::string thirtyLines = wwiv.substr(0, wwiv.rfind("38400\r\n"));
    const struct {
        const char* name;
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"WWIV's 31 lines", wwiv, "38400"},
        {"the same file without line 31", thirtyLines, "9600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("PINEWOOD.CFG", JoinLines(config));
        WriteFile("callinfo.bbs", c.bytes);
        ASSERT_EQ(StartWith({"--stdio", "callinfo.bbs"}, true), -1) << ErrorLog();
        // The bar is drawn under RunToEnd as well, so an end of the door while drawing shows up as
        // a status other than -1.
        ASSERT_EQ(RunToEnd([&] { door->DrawStatusBar(); }), -1);
        // The field runs from column 42 to the port's field at 49; what it leaves is the bar's.
        std::string field = c.shown;
        // Filled with blanks to the seven places of the field, "9600" becomes "9600   "; comparing
        // the blanks too shows that nothing else is written there.
        field.resize(7, ' ');
        // substr counts from 0 and the screen's columns from 1: offset 35 is column 36, and the
        // six characters of "Baud: " bring the value to column 42.
        EXPECT_EQ(fake.screen.RowText(24).substr(35, 13), "Baud: " + field);
        // Checks the colours under the digits alone: columns 42 to 46 for 38400, 42 to 45 for
        // 9600.
        for (int column = 42; column < 42 + static_cast<int>(c.shown.size()); ++column) {
            const Cell& cell = fake.screen.At(24, column);
            EXPECT_EQ(cell.foreground, 0) << column;
            EXPECT_EQ(cell.background, 13) << column;
        }
    }
}

// Each kind is given one line less than it needs: ten for DOOR32.SYS, 30 for DOOR.SYS, 29 for
// CALLINFO.BBS. The other rows put words, or nothing, where a number or a port must be. The door
// must stop before it opens a line.
TEST_F(DropFileKindsTest, FilesThatMakeNoSenseForTheirKindEndWithOneLogLine) {
    Lines door32 = Door32("2", "5", "x", "60", "1");
    // Takes the line number as the file counts it, from 1, unlike the plain indexes used
    // elsewhere: changed(doorSys, 19, "lots") sets lines[18], the minutes. The number 0 must not
    // be passed, as it would wrap round. The list is a copy, so the rows do not affect each other.
    auto changed = [](Lines lines, std::size_t line, const std::string& text) {
        lines[line - 1] = text;
        return lines;
    };
    Lines doorSys = DoorSys52();
    // A file that was found but makes no sense gives error 62 and status 65; a file that is not
    // there gives error 53 and status 66.
    const struct {
        const char* name;
        Args arguments;
        std::string fileName;
        std::string bytes;
        std::string logLine;
        int status;
    } cases[] = {
        {"DOOR32.SYS of ten lines",
         {"DOOR32.SYS"},
         "DOOR32.SYS",
         Ended(First(door32, 10), "\n"),
         "62  AT  130",
         65},
        {"DOOR32.SYS comm type in words",
         {"DOOR32.SYS"},
         "DOOR32.SYS",
         Ended(changed(door32, 1, "telnet"), "\n"),
         "62  AT  130",
         65},
        {"DOOR32.SYS handle no number",
         {"DOOR32.SYS"},
         "DOOR32.SYS",
         Ended(changed(door32, 2, "sock"), "\n"),
         "62  AT  130",
         65},
        {"DOOR32.SYS security no number",
         {"DOOR32.SYS"},
         "DOOR32.SYS",
         Ended(changed(door32, 8, "high"), "\n"),
         "62  AT  130",
         65},
        {"DOOR32.SYS time no number",
         {"DOOR32.SYS"},
         "DOOR32.SYS",
         Ended(changed(door32, 9, ""), "\n"),
         "62  AT  130",
         65},
        {"DOOR.SYS of 30 lines",
         {"DOOR.SYS"},
         "DOOR.SYS",
         Ended(First(doorSys, 30), "\n"),
         "62  AT  130",
         65},
        {"DOOR.SYS without a port on line 1",
         {"DOOR.SYS"},
         "DOOR.SYS",
         Ended(changed(doorSys, 1, "Jane Real"), "\n"),
         "62  AT  130",
         65},
        {"DOOR.SYS minutes no number",
         {"DOOR.SYS"},
         "DOOR.SYS",
         Ended(changed(doorSys, 19, "lots"), "\n"),
         "62  AT  130",
         65},
        {"CALLINFO.BBS of 29 lines",
         {"CALLINFO.BBS"},
         "CALLINFO.BBS",
         Ended(First(CallerInfo36(), 29), "\r\n"),
         "62  AT  130",
         65},
        {"a file of no kind",
         {"--dropfile=drop.txt"},
         "drop.txt",
         Ended(Lines(20, "x"), "\n"),
         "62  AT  130",
         65},
        {"an empty file", {"--dropfile=drop.txt"}, "drop.txt", "", "62  AT  130", 65},
        {"no such file", {"DOOR32.SYS"}, "", "", "53  AT  130", 66},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Empty();
        NewCall();
        WriteFile("PINEWOOD.CFG", JoinLines(config));
        // An empty name means that no file is written at all. The row of the empty file does have
        // a name, so its file exists with no bytes and ends with 62, not 53.
        if (!c.fileName.empty()) WriteFile(c.fileName, c.bytes);
        EXPECT_EQ(StartWith(c.arguments, true), c.status);
        // The whole log is compared, so a second entry would fail the test as well.
        EXPECT_EQ(ErrorLog(), "ERROR # " + c.logLine + "  IN Marchfield\r\n");
        // Standard error is told which file, and why, beside the same entry.
        const std::string named = c.fileName.empty() ? "DOOR32.SYS" : c.fileName;
        // The name must stand in quotes as the command line gave it. The reason between this start
        // and the end checked below is left open, so its wording may change.
        EXPECT_TRUE(door->FatalFailure.starts_with("the drop file \"" + named + "\" "))
            << door->FatalFailure;
        EXPECT_TRUE(door->FatalFailure.ends_with("; ERROR # " + c.logLine + "  IN Marchfield"))
            << door->FatalFailure;
        // The file is judged before any line is opened, so the caller's side sees nothing of the
        // failure.
        EXPECT_TRUE(fake.serial.opened.empty());
        EXPECT_EQ(fake.serial.sent, "");
    }
}

}  // namespace
}  // namespace marchfield::test
