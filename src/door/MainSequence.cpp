/*
 * Builds a door from its options, runs it and hands back the exit status. Endings travel as a
 * thrown DoorEnd; other failures go to ErrorTrap first, which throws one in turn. RunOneDoor takes
 * the results out before its door is destroyed.
 */
#include <exception>
#include <utility>

#include "door/Door.h"
#include "door/DoorRun.h"

namespace marchfield {

Door::Door(Platform& platform, std::string commandLine)
    : Door(platform, [&] {
          CommandLineOptions options;
          options.launch = std::move(commandLine);
          return options;
      }()) {}

Door::Door(Platform& platform, CommandLineOptions options) : platform(platform) {
    DoorName = "Marchfield";
    platform.console().SetColour(13, 0);
    // Copied before the next line moves the options away.
    CommandLine = options.launch;
    Options = std::move(options);
    CarrierLost = kFalse;
    TimeExpired = kFalse;
    LocalMode = kFalse;
    CR = "\r";
    LF = "\n";
    FormFeed = "\f";
    LocalErase = "\x1d \x1d";
    RemoteErase = "\b \b";
}

int Door::Run() {
    // Two nested tries are needed because ErrorTrap throws DoorEnd from the inner handlers, where
    // only an enclosing try can catch it.
    try {
        try {
            StartUp();
            DrawStatusBar();
            // The game ends the run itself, through the return to the BBS.
            PlayGame();
        } catch (DoorFailure failure) {
            // A failure that unwound this far cannot be resumed, whatever its number.
            if (failure.number == error::kDeviceIo) failure.number = error::kInternal;
            // For kDeviceIo the trap would simply return, so the renumbering above is what makes
            // it end the run here.
            ErrorTrap(failure);
        } catch (const std::exception& failure) {
            ErrorTrap(DoorFailure{error::kInternal, 0,
                                  std::string("an internal failure: ") + failure.what()});
        }
    } catch (const DoorEnd& end) {
        RecordEnd();
        platform.console().Flush();
        return end.status;
    }
    return 0;
}

DoorOutcome RunOneDoor(Platform& platform, CommandLineOptions options, bool callerHandedOver,
                       Records* records) {
    Door door(platform, std::move(options));
    // Both members must be set before Run: ReadDropFile consults CallerHandedOver, and RecordEnd
    // writes through RunRecords.
    door.CallerHandedOver = callerHandedOver;
    door.RunRecords = records;
    DoorOutcome outcome;
    outcome.status = door.Run();
    outcome.fatalFailure = std::move(door.FatalFailure);
    return outcome;
}

}  // namespace marchfield
