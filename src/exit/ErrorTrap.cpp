#include "door/Door.h"

namespace marchfield {

void Door::ErrorTrap(const DoorFailure& failure) {
    // A fault on the caller's line is passed over: the door carries on.
    if (failure.number == error::kDeviceIo) return;
    NoteEnding(RunEnding::kError, failure);

    const std::string entry = "ERROR #" + NumberField(static_cast<float>(failure.number)) + " AT " +
                              NumberField(static_cast<float>(failure.position)) + " IN " + DoorName;
    // A log that cannot be appended to (not a regular file, or not writable) must not keep the
    // door from ending: the entry goes to standard error once the terminal is the sysop's again.
    if (!platform.AppendToLog(ErrorLogPath, entry + "\r\n")) {
        UnloggedFailure = ErrorLogPath + " could not be appended to: " + entry;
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
