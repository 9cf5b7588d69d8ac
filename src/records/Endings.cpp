/*
 * Maps each way a run can end to its row of wordings, and stored codes back to endings. The table
 * is reached through a switch rather than by the enum's own numbers, and a compile-time check ties
 * the switch and the table together. EndingCode goes through WordsOf to the stored text, and
 * EndingOfCode searches the same table to come back.
 */
#include "records/Endings.h"

#include <array>
#include <cstddef>

namespace marchfield {

namespace {

// Codes must stay distinct and unchanged: a stored text that matches no row reads back as not
// ended. Results and outcomes may repeat, as they do for the two refusals.
constexpr std::array<EndingWords, 11> kEndings = {{
    {RunEnding::kNotEnded, "", "did not end", "Not ended", "none"},
    {RunEnding::kWarWon, "war won", "war won", "War won", "won"},
    {RunEnding::kWarLost, "war lost", "war lost", "War lost", "lost"},
    {RunEnding::kSurrendered, "surrendered", "surrendered", "Surrendered", "surrendered"},
    {RunEnding::kHungUp, "hung up", "caller hung up", "Hung up", "hung up"},
    {RunEnding::kTimeUp, "time up", "time up", "Time up", "time up"},
    {RunEnding::kInactivity, "inactivity", "inactivity", "Inactivity", "inactivity"},
    {RunEnding::kDumped, "dumped", "dumped by the sysop", "Dumped", "dumped"},
    {RunEnding::kError, "error", "error", "Error", "error"},
    {RunEnding::kRefusedSecurity, "refused security", "refused: security", "Refused", "refused"},
    {RunEnding::kRefusedRatio, "refused ratio", "refused: ratio", "Refused", "refused"},
}};

// Every ending named, none by default: a new one stops the build here until it has its row.
constexpr std::size_t IndexOf(RunEnding ending) {
    switch (ending) {
        case RunEnding::kNotEnded:
            return 0;
        case RunEnding::kWarWon:
            return 1;
        case RunEnding::kWarLost:
            return 2;
        case RunEnding::kSurrendered:
            return 3;
        case RunEnding::kHungUp:
            return 4;
        case RunEnding::kTimeUp:
            return 5;
        case RunEnding::kInactivity:
            return 6;
        case RunEnding::kDumped:
            return 7;
        case RunEnding::kError:
            return 8;
        case RunEnding::kRefusedSecurity:
            return 9;
        case RunEnding::kRefusedRatio:
            return 10;
    }
    // Reached only by a value that names no ending, which then gets the row of a run not ended.
    return 0;
}

// With the rows for won and lost swapped, place 1 would hold an ending whose index is 2, and the
// build would stop.
constexpr bool InOrder() {
    for (std::size_t i = 0; i < kEndings.size(); ++i) {
        if (IndexOf(kEndings[i].ending) != i) return false;
    }
    return true;
}
static_assert(InOrder(), "each ending's row stands at its own place in the table");

}  // namespace

const EndingWords& WordsOf(RunEnding ending) {
    return kEndings[IndexOf(ending)];
}

std::string EndingCode(RunEnding ending) {
    return WordsOf(ending).code;
}

// The match is exact, capitals included: "war won" is found, "War won" is not.
RunEnding EndingOfCode(std::string_view code) {
    if (code.empty()) return RunEnding::kNotEnded;
    for (const EndingWords& words : kEndings) {
        if (code == words.code) return words.ending;
    }
    return RunEnding::kNotEnded;
}

}  // namespace marchfield
