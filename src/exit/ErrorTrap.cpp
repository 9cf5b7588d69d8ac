#include "door/Door.h"
#include "door/FailurePlaces.h"
#include "door/Numbers.h"
#include "platform/ExitStatus.h"

namespace marchfield {

namespace {

// What a failure's number means when its place gave no words of its own.
std::string WhatTheNumberSays(int number) {
    switch (number) {
        case error::kFileNotFound:
            return "is missing";
        case error::kInputPastEnd:
            return "is too short or makes no sense";
        case error::kPathAccess:
            return "cannot be read";
        case error::kDeviceUnavailable:
            return "cannot be opened";
        default:
            return "failed";
    }
}

}  // namespace

std::string Door::FailedPlace(const DoorFailure& failure) const {
    const std::string what =
        failure.what.empty() ? WhatTheNumberSays(failure.number) : failure.what;
    switch (failure.position) {
        case place::kDoorConfigFile:
            return "the configuration file \"PINEWOOD.CFG\" " + what;
        case place::kLaunchFile:
            return "the launch file \"" + CommandLine + "\" " + what;
        case place::kCallerInfoFile:
            if (!Options.dropFile.empty())
                return "the drop file \"" + Options.dropFile + "\" " + what;
            return "the caller-information file \"" + LaunchFile[0] +
                   "\" (line 1 of the launch file \"" + CommandLine + "\") " + what;
        case place::kLineSpeed:
        case place::kLineOpen:
            return "the caller's line: " + (failure.what.empty() ? "it " + what : failure.what);
        default:
            return failure.what.empty() ? "the door failed" : failure.what;
    }
}

void Door::ErrorTrap(const DoorFailure& failure) {
    // A fault on the caller's line is passed over: the door carries on.
    if (failure.number == error::kDeviceIo) return;
    NoteEnding(RunEnding::kError, failure);

    const std::string entry = "ERROR #" + NumberField(static_cast<float>(failure.number)) + " AT " +
                              NumberField(static_cast<float>(failure.position)) + " IN " + DoorName;
    // Boards keep the door's standard error in their logs, and the sysop who started the door by
    // hand reads it there: the log entry alone would not say which file or line it was about.
    FatalFailure = FailedPlace(failure) + "; " + entry;
    // A log that cannot be appended to (not a regular file, or not writable) must not keep the
    // door from ending: standard error is then the only place the entry is kept.
    if (!platform.AppendToLog(ErrorLogPath, entry + "\r\n")) {
        FatalFailure += " (not logged: " + ErrorLogPath + " could not be appended to)";
    }
    SerialLine& line = platform.line();
    if (!LocalMode && line.IsOpen()) {
        // Straight to the line: no SendLine, no colour, nothing on the console.
        line.Write("ERROR IN " + DoorName + ".  Attempting to reload WILDCAT!..." + CR);
    }
    line.Close();
    platform.console().Flush();
    throw DoorEnd{status::OfError(failure.number)};
}

}  // namespace marchfield
