#include <exception>

#include "door/Door.h"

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
    try {
        try {
            StartUp();
            DrawStatusBar();
            // The game ends the run itself, through the return to the BBS.
            PlayGame();
        } catch (DoorFailure failure) {
            // A failure that unwound this far cannot be resumed, whatever its number.
            if (failure.number == error::kDeviceIo) failure.number = error::kInternal;
            ErrorTrap(failure);
        } catch (const std::exception&) {
            ErrorTrap(DoorFailure{error::kInternal, 0});
        }
    } catch (const DoorEnd& end) {
        RecordEnd();
        platform.console().Flush();
        return end.status;
    }
    return 0;
}

}  // namespace marchfield
