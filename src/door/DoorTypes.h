// The small types the whole door shares, its pure parts included: its truth values and the two
// things that unwind a run (its end, and a failure on its way to the error trap).
#pragma once

#include <cstdint>
#include <string>

namespace marchfield {

// The door's truth values: flags hold -1 for true and 0 for false; any non-zero value tests true.
using Flag = std::int16_t;
inline constexpr Flag kTrue = -1;
inline constexpr Flag kFalse = 0;

// Thrown by ReturnToBbs and by ErrorTrap once the door's work is done: it unwinds to main (or to
// the test) carrying the process's exit status. Nothing in the door catches it.
struct DoorEnd {
    int status;
};

// A run-time failure on its way to ErrorTrap: the classic error number and the place it happened.
struct DoorFailure {
    int number;
    int position = 0;
    // What went wrong, in words, of the file or line the position names ("has 3 lines, fewer
    // than the 11 of a DOOR32.SYS"); empty when the number says it all.
    std::string what{};
};

}  // namespace marchfield
