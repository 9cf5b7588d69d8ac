// PLACEHOLDER until the shell escape lands (being written now).
#include "door/Door.h"
namespace marchfield {
void Door::DropToDos() {}
}  // namespace marchfield
