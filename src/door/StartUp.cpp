#include <cmath>

#include "door/Door.h"

namespace marchfield {

void Door::StartUp() {
    ArmHotKeys();
    if (CommandLine == "LOCAL") {
        LocalMode = kTrue;
        CallerName = SysopName();
    }
    ReadClock();
    TimeLimit = std::floor(Ticks / 1092.0f) + 1000.0f;
}

}  // namespace marchfield
