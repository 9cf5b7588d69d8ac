// Writing a whole text to a descriptor that blocks (a terminal of the door's own, standard
// error): for everything but the signal handlers, which have their own async-signal-safe loop.
#pragma once

#include <string_view>

namespace marchfield {

// Writes all of `bytes`, through interrupted and partial writes; false when a write fails or
// takes nothing.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace marchfield
