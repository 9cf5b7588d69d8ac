#include "door/Door.h"

namespace marchfield {

// Both flags start true, so a status that cannot be read counts as no carrier.
void Door::CheckCarrier() {
    CarrierLost = kTrue;
    SkipGoodbye = kTrue;
    const int status = platform.line().ReadModemStatus();
    if (status < 0) {
        ErrorTrap(DoorFailure{error::kDeviceIo, 0});
        return;
    }
    if (status >= SerialLine::kCarrierDetect) {
        CarrierLost = kFalse;
        SkipGoodbye = kFalse;
    }
}

}  // namespace marchfield
