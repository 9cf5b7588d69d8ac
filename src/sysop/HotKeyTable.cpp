#include "door/Door.h"

namespace marchfield {

// The sysop's keys, in the order they are switched on. Start-up switches the chat keys off again
// when there is no caller to chat with.
void Door::ArmHotKeys() {
    HotKeys = {
        {key::kAltD, &Door::DropToDos, true},     {key::kDown, &Door::TakeFiveMinutes, true},
        {key::kUp, &Door::AddFiveMinutes, true},  {key::kF10, &Door::DumpCaller, true},
        {key::kF8, &Door::EndChat, true},         {key::kF7, &Door::StartChat, true},
        {key::kF2, &Door::ShowCallerStats, true},
    };
}

}  // namespace marchfield
