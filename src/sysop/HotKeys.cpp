// PLACEHOLDER until the hot-key handlers land (being written now).
#include "door/Door.h"
namespace marchfield {
void Door::ShowCallerStats() {}
void Door::DumpCaller() {}
void Door::AddFiveMinutes() {}
void Door::TakeFiveMinutes() {}
}  // namespace marchfield
