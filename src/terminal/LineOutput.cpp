#include "door/Door.h"

namespace marchfield {

// The door's one line writer, and its heartbeat: every line refreshes the clock and the time left
// (where the caller's time runs out) and watches the carrier before and after it is written.
void Door::SendLine() {
    ReadClock();
    if (!TimeExpired) UpdateTimeLeft();
    if (!LocalMode) CheckCarrier();
    if (CarrierLost) ReturnToBbs();

    Console& console = platform.console();
    if (EchoMode) {
        EchoMode = kFalse;
        if (OutputLine == FormFeed) {
            console.ClearScrollArea();
        } else if (OutputLine == RemoteErase) {
            console.Write(LocalErase);
        } else {
            console.Write(OutputLine);
        }
        if (!LocalMode) {
            SendToCaller(OutputLine + CallerPending);
            CallerPending.clear();
        }
    } else {
        if (OutputLine == FormFeed) {
            console.ClearScrollArea();
        } else {
            console.Write(OutputLine);
            console.NewLine();
        }
        if (!LocalMode) {
            SendToCaller(CallerPending + OutputLine + CR + LF + CR);
            CallerPending.clear();
        }
    }

    if (!LocalMode) CheckCarrier();
    if (CarrierLost) ReturnToBbs();
    OutputLine.clear();
}

void Door::SendToCaller(const std::string& bytes) {
    if (bytes.empty()) return;
    if (!platform.line().Write(bytes)) ErrorTrap(DoorFailure{error::kDeviceIo, 0});
}

}  // namespace marchfield
