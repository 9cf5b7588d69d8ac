// The board's configuration file, PINEWOOD.CFG in the door's folder: the sysop's name, the board's
// name, an unused line, the highest ratio and the lowest security. The door reads all of it when
// it starts; the printouts only want the board's name.
#pragma once

#include <string>

namespace marchfield {

inline constexpr const char* kDoorConfigName = "PINEWOOD.CFG";

// The board's name from the configuration in the working folder, read as the door reads it (a
// plain file only, never a FIFO or a device); empty when there is none to be read.
std::string BoardNameFromConfig();

}  // namespace marchfield
