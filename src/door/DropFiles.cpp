#include <algorithm>

#include "door/Door.h"
#include "door/DropFileLines.h"
#include "door/FailurePlaces.h"

namespace marchfield {

namespace {

const char* const kDoorConfigName = "PINEWOOD.CFG";

// The sysop at the console cannot chat with himself: the chat keys go quiet.
void SwitchOffChatKeys(std::vector<HotKey>& hotKeys) {
    for (HotKey& hotKey : hotKeys) {
        if (hotKey.key == key::kF7 || hotKey.key == key::kF8) hotKey.enabled = false;
    }
}

template <std::size_t N>
void ReadInto(std::array<std::string, N>& lines, const std::string& path, int position) {
    std::vector<std::string> read = ReadDropFileLines(path, N, position);
    std::move(read.begin(), read.end(), lines.begin());
}

}  // namespace

void Door::ReadDoorFiles() {
    ReadInto(DoorConfig, kDoorConfigName, place::kDoorConfigFile);

    if (CommandLine == "LOCAL") {
        LocalMode = kTrue;
        CallerName = SysopName();
        SwitchOffChatKeys(HotKeys);
        return;
    }

    if (Options.dropFile.empty()) {
        ReadInto(LaunchFile, CommandLine, place::kLaunchFile);
        SpeedOverride = LaunchFile[1];
        ReadInto(CallerInfo, LaunchFile[0], place::kCallerInfoFile);
    } else {
        ReadInto(CallerInfo, Options.dropFile, place::kCallerInfoFile);
    }

    // The sysop logged on at the console; the rest of the file still counts (the status bar shows
    // its line 3).
    if (CallerInfoLine(28) == "LOCAL") {
        LocalMode = kTrue;
        CallerName = SysopName();
        SwitchOffChatKeys(HotKeys);
    }
    if (CallerInfoLine(6) == "COLOR") AnsiColours = CallerColours();
}

}  // namespace marchfield
