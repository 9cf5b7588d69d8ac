// Devices that can never be the caller's line: the sysop's own terminal and the pseudo-terminal
// multiplexer. A drop file naming one would pour the caller's raw bytes onto the sysop's screen
// and hand the caller the sysop's keyboard.
#pragma once

#include <sys/types.h>

namespace marchfield {

// True for /dev/tty (whatever terminal it stands for), /dev/ptmx, and the terminal on standard
// input, output or error. `device` is a character device's number (st_rdev).
bool IsNeverTheCallersLine(dev_t device);

}  // namespace marchfield
