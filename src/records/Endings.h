// The one table of how a run can end: the code the store keeps, the words --log prints and the
// words the bulletins show for a finished campaign. A new ending gets its row here or the build
// fails.
#pragma once

#include <string>
#include <string_view>

#include "platform/Records.h"

namespace marchfield {

struct EndingWords {
    RunEnding ending;
    const char* code;     // as the store keeps it; empty for a run not ended (kept as NULL)
    const char* log;      // as --log says it ("error" is followed by its number and place)
    const char* result;   // as a bulletin says it: "War won", "War lost", "Surrendered"
    const char* outcome;  // one word for a page or a script: "won", "lost", "surrendered"
};

const EndingWords& WordsOf(RunEnding ending);

// The text an ending is stored as, and back (kNotEnded for an unknown text).
std::string EndingCode(RunEnding ending);
RunEnding EndingOfCode(std::string_view code);

}  // namespace marchfield
