#include <fstream>

#include "door/Door.h"

namespace marchfield {

void Door::ErrorTrap(const DoorFailure& failure) {
    // A fault on the caller's line is passed over: the door carries on.
    if (failure.number == error::kDeviceIo) return;

    {
        // A log that cannot be opened or written must not keep the door from ending.
        std::ofstream log(ErrorLogPath, std::ios::app | std::ios::binary);
        if (log) {
            log << "ERROR #" << NumberField(static_cast<float>(failure.number)) << " AT "
                << NumberField(static_cast<float>(failure.position)) << " IN " << DoorName
                << "\r\n";
        }
    }
    SerialLine& line = platform.line();
    if (!LocalMode && line.IsOpen()) {
        // Straight to the line: no SendLine, no colour, nothing on the console.
        line.Write("ERROR IN " + DoorName + ".  Attempting to reload WILDCAT!..." + CR);
    }
    line.Close();
    platform.console().Flush();
    throw DoorEnd{ExitStatusOfError(failure.number)};
}

}  // namespace marchfield
