// A start-up on the fake platform inside a folder of its own: the test writes the drop files
// there, the door reads them from there (PINEWOOD.CFG comes from the current folder) and appends
// its error log there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "door/Door.h"
#include "support/FakePlatform.h"

namespace marchfield::test {

// Makes a fresh folder the current one for the life of the object.
class CurrentFolder {
  public:
    CurrentFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::path(::testing::TempDir()) /
                ("marchfield-" + std::string(test->test_suite_name()) + "-" + test->name() + "-" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~CurrentFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    // Removes everything in the folder, for the next case of a table.
    void Empty() const {
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            std::filesystem::remove_all(entry.path());
        }
    }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

inline void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << bytes;
}

inline std::string ReadWholeFile(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

template <typename Lines>
std::string JoinLines(const Lines& lines, const std::string& end = "\r\n") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// A caller the BBS would let in: colour, 2400 bits per second on COM2, 8 data bits.
inline std::array<std::string, 30> AdmittedCaller() {
    std::array<std::string, 30> lines;
    for (int i = 0; i < 30; ++i) lines[i] = "LINE " + std::to_string(i + 1);
    lines[0] = "JANE CALLER";
    lines[1] = "0";
    lines[2] = "SPRINGFIELD, IL";
    lines[3] = "10";
    lines[4] = "45";
    lines[5] = "COLOR";
    lines[6] = "SECRET";
    lines[24] = "10";
    lines[25] = "5";
    lines[26] = "8N1";
    lines[27] = "REMOTE";
    lines[28] = "COM2";
    return lines;
}

class StartUpTest : public ::testing::Test {
  protected:
    StartUpTest() {
        config = {"Sysop Sam", "Pinewood Hollow", "unused", "0", "0"};
        callerInfo = AdmittedCaller();
    }

    // Writes PINEWOOD.CFG, the launch file LAUNCH.TXT and the caller file CALLINFO.BBS from the
    // fields below.
    void WriteDropFiles() {
        WriteFile("PINEWOOD.CFG", JoinLines(config));
        WriteFile("LAUNCH.TXT", "CALLINFO.BBS\r\n" + speedOverride + "\r\n");
        WriteFile("CALLINFO.BBS", JoinLines(callerInfo));
    }

    Door& MakeDoor(const std::string& commandLine = "LAUNCH.TXT") {
        door = std::make_unique<Door>(fake, commandLine);
        door->ErrorLogPath = "PINEWOOD.ERR";
        return *door;
    }

    // The start-up alone: -1 when it came back (the caller was admitted), else the exit status
    // of the door's end inside it. A failure is thrown on to the test.
    int StartUp(const std::string& commandLine = "LAUNCH.TXT") {
        Door& started = MakeDoor(commandLine);
        return RunToEnd([&] { started.StartUp(); });
    }

    // The whole door, as main runs it, for runs that end during the start-up.
    int RunDoor(const std::string& commandLine = "LAUNCH.TXT") {
        return MakeDoor(commandLine).Run();
    }

    // A fresh line and console for the next case of a table, as for a new call.
    void NewCall() {
        fake.serial = FakeLine();
        fake.serial.clock = &fake.ticks;
        fake.screen = ScreenModel();
    }

    std::string ErrorLog() const { return ReadWholeFile("PINEWOOD.ERR"); }

    CurrentFolder folder;
    std::array<std::string, 5> config;
    std::array<std::string, 30> callerInfo;
    std::string speedOverride;
    FakePlatform fake;
    std::unique_ptr<Door> door;
};

}  // namespace marchfield::test
