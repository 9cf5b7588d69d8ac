#include "support/DoorTest.h"

#include <unistd.h>

#include <string>

namespace marchfield::test {

DoorTest::DoorTest() : door(fake, "LOCAL") {
    door.DoorConfig = {"Sysop Sam", "Pinewood Hollow", "", "0", "0"};
    // Tests run side by side in separate processes: each keeps a log of its own.
    door.ErrorLogPath = ::testing::TempDir() + "PINEWOOD-" + std::to_string(getpid()) + ".ERR";
    AsLocal();
}

void DoorTest::AsCaller(bool colour) {
    door.LocalMode = kFalse;
    door.CallerName = "Jane Caller";
    fake.serial.open = true;
    door.AnsiColours = colour ? CallerColours() : AnsiColourSet{};
    door.ReadClock();
    door.TimeLimit = door.Ticks / kTicksPerMinute + 60;
}

void DoorTest::AsLocal() {
    door.EnterLocalMode();
    door.CheckCaller();  // in local mode only the time limit
}

int DoorTest::Run(void (Door::*routine)()) {
    return RunToEnd([&] { (door.*routine)(); });
}

}  // namespace marchfield::test
