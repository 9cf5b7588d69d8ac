// Random drop files through the readers of today's boards: the line reader, the kind found from
// the content, and the mapping of each kind onto the caller's lines. Whatever the file holds, a
// reader either refuses it as a bad drop file (error 62) or gives caller lines the door can use:
// minutes a whole number from 0 to a day, the colour, local and framing words it knows, a socket
// that is a real descriptor number or none.
//
// The input's first byte picks the run: bits 0-1 the kind (by content, CALLINFO.BBS, DOOR32.SYS,
// DOOR.SYS), bit 2 whether a caller was handed over. The rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/DoorTypes.h"
#include "door/DropFileKinds.h"
#include "door/DropFileLines.h"
#include "platform/ErrorNumbers.h"

namespace {

using marchfield::CallerDropFile;
using marchfield::DoorFailure;
using marchfield::DropFileKind;

constexpr int kPosition = 130;

void Require(bool condition) {
    if (!condition) std::abort();
}

bool IsMinutes(const std::string& text) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    return std::stol(text) <= 1440 && (text == "0" || text[0] != '0');
}

std::filesystem::path& FilePath() {
    static std::filesystem::path path;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("marchfield-kinds-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    FilePath() = folder / "drop";
    static const std::filesystem::path made = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    {
        std::ofstream file(FilePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
    }

    const std::vector<std::string> lines = marchfield::ReadDropFileLinesUpTo(
        FilePath().string(), marchfield::kMostDropFileLines, kPosition);
    Require(lines.size() <= marchfield::kMostDropFileLines);
    const DropFileKind found = marchfield::KindOfDropFile(lines);
    const DropFileKind kinds[] = {found, DropFileKind::kCallerInfo, DropFileKind::kDoor32,
                                  DropFileKind::kDoorSys};
    const DropFileKind kind = kinds[choice & 3];
    const bool handedOver = (choice & 4) != 0;

    CallerDropFile mapped;
    try {
        mapped = marchfield::MapDropFile(kind, lines, handedOver, kPosition);
    } catch (const DoorFailure& failure) {
        Require(failure.number == marchfield::error::kInputPastEnd);
        Require(failure.position == kPosition);
        return 0;
    }
    Require(kind != DropFileKind::kFromContent);
    Require(mapped.socket == -1 || mapped.socket >= 3);
    const auto& info = mapped.callerInfo;
    if (kind == DropFileKind::kCallerInfo) {
        Require(lines.size() >= 30);
        for (std::size_t i = 0; i < 30; ++i) Require(info[i] == lines[i]);
        Require(mapped.socket == -1);
        return 0;
    }
    Require(!mapped.portUsable);
    Require(IsMinutes(info[4]));
    Require(info[1] == "0" || info[1] == "1" || info[1] == "2" || info[1] == "3");
    Require(info[5] == "COLOR" || info[5] == "MONO");
    Require(info[26] == "8N1" || info[26] == "7E1");
    Require(info[27] == "LOCAL" || info[27] == "REMOTE");
    Require(!(info[27] == "LOCAL" && kind == DropFileKind::kDoor32 && handedOver));
    Require(!info[24].empty() && !info[25].empty());
    return 0;
}
