// The door's command line in the Unix manner: options first (long options as `--name=value` or
// `--name value`, and `-C DIR`), then the positional argument, which is LOCAL, a launch file, or a
// drop file itself. Parsing is pure: it reads the arguments and fills the options, and main acts
// on them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/LeagueCommandLine.h"
#include "platform/Platform.h"
#include "platform/Records.h"

namespace marchfield {

// What the drop file given on the command line is, by its name or by its content.
enum class DropFileKind {
    kFromContent,  // --dropfile: the kind is found from what the file holds
    kCallerInfo,   // CALLINFO.BBS
    kDoor32,       // DOOR32.SYS
    kDoorSys,      // DOOR.SYS
};

// The caller's line as an option names it; kind kAutomatic when no line option was given.
struct LineOption {
    LineKind kind = LineKind::kAutomatic;
    std::string port;     // kDevice: PATH or COMn; kConnect: HOST:PORT; kListen: [ADDR:]PORT
    int descriptor = -1;  // kSocket, kTelnetSocket
};

struct CommandLineOptions {
    enum class Action {
        kRunDoor,     // play with one caller (or LOCAL)
        kAttach,      // take the sysop's seat of a running door (`attachNode`)
        kHelp,        // print HelpText() to standard output, status 0
        kVersion,     // print VersionText() to standard output, status 0
        kUsageError,  // print `usageError` and a hint to standard error, status status::kUsage
        kScores,      // print the hall of fame (`format`, `top`) from the store
        kLog,         // print the last `logCount` runs from the store
        kLeague,      // a league command (`league`)
        kBackup,      // copy the store to the new file `backupPath`
    };
    Action action = Action::kRunDoor;
    std::string usageError;  // one line, without the program's name in front

    // -C DIR in the order given; each one is relative to the one before, as with make and git.
    std::vector<std::string> directories;

    // "LOCAL" or the launch file's path, exactly as the door has always taken it; empty when a
    // drop file is named instead.
    std::string launch;
    // A drop file read directly, without a launch file: named as the positional argument or by
    // --dropfile. Empty when none.
    std::string dropFile;
    DropFileKind dropFileKind = DropFileKind::kFromContent;

    LineOption line;
    bool console = false;    // --console: the sysop console on the controlling terminal anyway
    std::string attachNode;  // --attach=NODE; empty for --attach alone

    // The records: --records=PATH (empty: marchfield.db in the door's folder), --no-records.
    std::string recordsPath;
    bool noRecords = false;
    int top = kDefaultTop;                        // --top=N: callers in the hall of fame
    RecordsFormat format = RecordsFormat::kText;  // --format
    int logCount = kDefaultLogLines;              // --log [N]

    LeagueOptions league;    // the league's commands
    std::string backupPath;  // --backup=FILE
};

// Parses the arguments after the program's name.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text of --help: every option, and one command line for each board.
std::string HelpText();

// One board's way of starting the door: the board and its setting, and the door's command line
// after the program's name, with the door's folder in /srv/bbs/marchfield. --help prints these;
// the README and the manual page give the same lines.
struct BoardCommandLine {
    std::string_view board;
    std::string_view arguments;
};
std::span<const BoardCommandLine> BoardCommandLines();

// The first line of --version: "marchfield VERSION".
std::string VersionText(std::string_view version);

// The kind a positional argument names by its file name (in any letter case): CALLINFO.BBS,
// DOOR.SYS or DOOR32.SYS; kFromContent for any other name, which is a launch file.
DropFileKind DropFileKindOfName(std::string_view path);

}  // namespace marchfield
