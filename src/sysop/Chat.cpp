// PLACEHOLDER until the chat lands (being written now).
#include "door/Door.h"
namespace marchfield {
void Door::StartChat() {}
void Door::EndChat() {}
}  // namespace marchfield
