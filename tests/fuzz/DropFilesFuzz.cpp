// Random drop files through the door's start-up and its first status bar, on the fake platform.
// Whatever the files hold, the start-up either lets the caller in, sends the caller back, or ends
// with exactly one well-formed line in the error log; it never crashes, hangs or grows without
// bound.
//
// The input's first byte picks the run: bit 0 LOCAL on the command line, bit 1 a launch file
// that names the caller file, bit 2 a line that refuses to open. The rest is cut at "\xff\xff"
// into PINEWOOD.CFG, the launch file and the caller file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "door/Door.h"
#include "fuzz/PrivateFolder.h"
#include "support/FakePlatform.h"

namespace {

using marchfield::Door;
using marchfield::DoorFailure;

void WriteFile(const char* name, std::string_view bytes) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const char* name) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::vector<std::string_view> Cut(std::string_view data) {
    std::vector<std::string_view> parts;
    while (parts.size() < 2) {
        const std::size_t at = data.find("\xff\xff");
        if (at == std::string_view::npos) break;
        parts.push_back(data.substr(0, at));
        data.remove_prefix(at + 2);
    }
    parts.push_back(data);
    parts.resize(3);
    return parts;
}

bool IsLogLine(const std::string& log) {
    const std::string_view prefix = "ERROR # ";
    const std::string_view suffix = "  IN Marchfield\r\n";
    if (log.size() < prefix.size() + suffix.size() || !log.starts_with(prefix) ||
        !log.ends_with(suffix)) {
        return false;
    }
    return log.find("  AT  ") != std::string::npos && log.find('\n') == log.size() - 1;
}

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// The drop files are written in a private folder made the current one, since the door reads
// PINEWOOD.CFG from there.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    marchfield::test::EnterPrivateFolder(argc, argv, "fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const std::vector<std::string_view> files =
        Cut(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    std::filesystem::remove("PINEWOOD.ERR");
    WriteFile("PINEWOOD.CFG", files[0]);
    std::string launch(files[1]);
    if (choice & 2) launch = "CALLINFO.BBS\r\n" + launch;
    WriteFile("LAUNCH.TXT", launch);
    WriteFile("CALLINFO.BBS", files[2]);

    marchfield::test::FakePlatform fake;
    if (choice & 4) fake.serial.openError = marchfield::error::kDeviceUnavailable;
    Door door(fake, (choice & 1) ? "LOCAL" : "LAUNCH.TXT");
    door.ErrorLogPath = "PINEWOOD.ERR";
    const int status = marchfield::test::RunToEnd([&] {
        try {
            door.StartUp();
            door.DrawStatusBar();
        } catch (const DoorFailure& failure) {
            door.ErrorTrap(failure);
        }
    });

    const std::string log = ReadFile("PINEWOOD.ERR");
    if (status > 0) {
        Require(IsLogLine(log));
        Require(fake.serial.sent.empty());
    } else {
        Require(log.empty());
    }
    if (status == -1 && !door.LocalMode) {
        Require(fake.serial.opened.size() == 1 && fake.serial.opened[0].speed > 0);
        Require(fake.serial.opened[0].port == door.CallerInfoLine(29));
    }
    if (door.LocalMode) Require(fake.serial.sent.empty());
    return 0;
}
