#include "door/Door.h"

namespace marchfield {

// The hot keys are armed before any file is opened, so the sysop has them from the first moment;
// a failure anywhere below unwinds to the error trap in Run.
void Door::StartUp() {
    ArmHotKeys();
    ReadDoorFiles();
    platform.ServeConsole(Node);
    CheckCaller();
}

}  // namespace marchfield
