// One door run as main starts it, so the program's entry need not see the door's state.
#pragma once

#include <string>

#include "door/CommandLine.h"
#include "platform/Platform.h"

namespace marchfield {

class Records;

struct DoorOutcome {
    int status = 0;  // the process's exit status
    // The fatal end in one line for standard error (see Door::FatalFailure); empty when none.
    std::string fatalFailure;
};

// Makes the one door over `platform` and runs it to its end, keeping its row in `records` (none
// when null). `callerHandedOver`: whether the board
// may have handed over a caller outside the drop file (see Door::CallerHandedOver).
DoorOutcome RunOneDoor(Platform& platform, CommandLineOptions options, bool callerHandedOver,
                       Records* records = nullptr);

}  // namespace marchfield
