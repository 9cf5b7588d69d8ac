#include <algorithm>
#include <cctype>
#include <filesystem>

#include "door/BoardConfig.h"
#include "door/Door.h"
#include "door/DropFileKinds.h"
#include "door/DropFileLines.h"
#include "door/FailurePlaces.h"

namespace marchfield {

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

template <std::size_t N>
void ReadInto(std::array<std::string, N>& lines, const std::string& path, int position) {
    std::vector<std::string> read = ReadDropFileLines(path, N, position);
    std::move(read.begin(), read.end(), lines.begin());
}

// The path as given when it names a file; otherwise the one file in its folder whose name matches
// in another letter case (boards write door32.sys, DOOR32.SYS and Door32.Sys alike).
std::string FoundIgnoringCase(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code code;
    if (path.empty() || fs::exists(path, code) || code) return path;
    const fs::path wanted(path);
    const fs::path folder = wanted.has_parent_path() ? wanted.parent_path() : fs::path(".");
    const std::string name = Upper(wanted.filename().string());
    std::string found;
    int matches = 0;
    for (fs::directory_iterator entry(folder, code), end; !code && entry != end;
         entry.increment(code)) {
        if (Upper(entry->path().filename().string()) == name) {
            found = (wanted.parent_path() / entry->path().filename()).string();
            ++matches;
        }
    }
    return matches == 1 ? found : path;
}

}  // namespace

DropFileKind DropFileKindOf(const CommandLineOptions& options) {
    if (options.dropFile.empty() || options.dropFileKind != DropFileKind::kFromContent) {
        return options.dropFileKind;
    }
    try {
        return KindOfDropFile(ReadDropFileLinesUpTo(FoundIgnoringCase(options.dropFile),
                                                    kMostDropFileLines, place::kCallerInfoFile));
    } catch (const DoorFailure&) {
        return DropFileKind::kFromContent;
    }
}

std::string BoardNameFromConfig() {
    try {
        const std::vector<std::string> lines =
            ReadDropFileLinesUpTo(kDoorConfigName, 2, place::kDoorConfigFile);
        return lines.size() == 2 ? lines[1] : "";
    } catch (const DoorFailure&) {
        return "";
    }
}

// A drop file named on the command line, read without a launch file and mapped onto the caller's
// lines whatever its kind.
void Door::ReadDropFile() {
    const int position = place::kCallerInfoFile;
    const std::vector<std::string> lines =
        ReadDropFileLinesUpTo(FoundIgnoringCase(Options.dropFile), kMostDropFileLines, position);
    const DropFileKind kind = Options.dropFileKind == DropFileKind::kFromContent
                                  ? KindOfDropFile(lines)
                                  : Options.dropFileKind;
    const bool callerNamed = Options.line.kind != LineKind::kAutomatic || CallerHandedOver;
    CallerDropFile mapped = MapDropFile(kind, lines, callerNamed, position);
    CallerInfo = std::move(mapped.callerInfo);
    DropFileSocket = mapped.socket;
    DropFilePortUsable = mapped.portUsable;
    Node = std::move(mapped.node);
    BoardSpeed = std::move(mapped.speed);
    CallerDropFileKind = kind == DropFileKind::kDoor32    ? "DOOR32.SYS"
                         : kind == DropFileKind::kDoorSys ? "DOOR.SYS"
                                                          : "CALLINFO.BBS";
}

void Door::ReadDoorFiles() {
    ReadInto(DoorConfig, kDoorConfigName, place::kDoorConfigFile);

    if (CommandLine == "LOCAL") {
        EnterLocalMode();
        return;
    }

    if (Options.dropFile.empty()) {
        ReadInto(LaunchFile, CommandLine, place::kLaunchFile);
        SpeedOverride = LaunchFile[1];
        ReadInto(CallerInfo, LaunchFile[0], place::kCallerInfoFile);
    } else {
        ReadDropFile();
    }

    // The sysop logged on at the console; the rest of the file still counts (the status bar shows
    // its line 3).
    if (CallerInfoLine(28) == "LOCAL") {
        EnterLocalMode();
    }
    if (CallerInfoLine(6) == "COLOR") AnsiColours = CallerColours();
}

// The sysop alone at the console plays under his own name, and cannot chat with himself: the chat
// keys go quiet.
void Door::EnterLocalMode() {
    LocalMode = kTrue;
    CallerName = SysopName();
    for (HotKey& hotKey : HotKeys) {
        if (hotKey.key == key::kF7 || hotKey.key == key::kF8) hotKey.enabled = false;
    }
}

}  // namespace marchfield
