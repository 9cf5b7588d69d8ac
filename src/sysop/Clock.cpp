#include "door/Door.h"

namespace marchfield {

// The platform's clock counts on past midnight instead of restarting, so limits, time-outs and chat
// credit keep working across it. Single precision holds every count exactly for more than ten days.
void Door::ReadClock() {
    Ticks = static_cast<float>(platform.clock().Ticks());
}

}  // namespace marchfield
