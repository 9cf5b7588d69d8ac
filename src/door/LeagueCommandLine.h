// The league's options on the command line: --league-init, --league-add=LINE,
// --league-remove=ADDRESS, --league (the step) and --league-status, and --league after --scores
// for the league's standings. Parsing is pure, as the rest of the command line's is: the member
// line and the address are read by the league itself when the command runs.
#pragma once

#include <string>
#include <string_view>

namespace marchfield {

struct LeagueOptions {
    enum class Command {
        kNone,
        kInit,       // make or load the board's key, print its member line
        kAdd,        // on the hub: add the member of `argument` (a member line)
        kRemove,     // on the hub: remove the member at `argument` (an address)
        kStep,       // take in what waits in the inbounds, write what is due
        kStatus,     // print the members, the holdings, what waits to be sent
        kStandings,  // --scores --league: the league's hall of fame
    };
    Command command = Command::kNone;
    std::string argument;
    std::string given;  // the option as it was spelled, for errors
};

// Whether `longName` (without its dashes) is a league option, and whether it takes a value.
bool IsLeagueOption(std::string_view longName);

// Applies one league option with its value; false with `error` set when it cannot be taken.
bool ApplyLeagueOption(LeagueOptions& league, std::string_view longName, const std::string& value,
                       std::string& error);

// After the last argument: `withScores` for --scores, `withOthers` for anything a league command
// cannot go with (a drop file, a line option, --attach, --log, --backup). False with `error` set
// when the combination cannot be run; --league after --scores becomes the standings.
bool FinishLeagueOptions(LeagueOptions& league, bool withScores, bool withOthers,
                         std::string& error);

}  // namespace marchfield
