/*
 * Turns the league options into a single command with its argument, then settles what it may be
 * combined with. ApplyLeagueOption takes them one at a time into the shared LeagueOptions;
 * FinishLeagueOptions has to run after the last argument, because --scores or a drop file may
 * still follow --league. Both answer false with `error` filled in.
 */
#include "door/LeagueCommandLine.h"

namespace marchfield {

namespace {

using Command = LeagueOptions::Command;

// A member line is one line of a few fields; anything longer is not one.
constexpr std::size_t kLongestValue = 4096;

struct LeagueOptionName {
    std::string_view longName;
    Command command;
};

// Names are matched whole, so "league" does not catch "league-init" and the rows may stand in any
// order.
constexpr LeagueOptionName kLeagueOptions[] = {
    {"league-init", Command::kInit},     {"league-add", Command::kAdd},
    {"league-remove", Command::kRemove}, {"league", Command::kStep},
    {"league-status", Command::kStatus},
};

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

}  // namespace

bool IsLeagueOption(std::string_view longName) {
    for (const LeagueOptionName& option : kLeagueOptions) {
        if (option.longName == longName) return true;
    }
    return false;
}

bool ApplyLeagueOption(LeagueOptions& league, std::string_view longName, const std::string& value,
                       std::string& error) {
    const LeagueOptionName* found = nullptr;
    for (const LeagueOptionName& option : kLeagueOptions) {
        if (option.longName == longName) found = &option;
    }
    if (found == nullptr) {
        error = "unknown option " + Quoted("--" + std::string(longName));
        return false;
    }
    const std::string given = "--" + std::string(longName);
    // A command already set means an earlier option was taken, so --league given twice is refused
    // just as --league-init with --league-status is.
    if (league.command != Command::kNone) {
        error = "only one league command may be given, not both " + Quoted(league.given) + " and " +
                Quoted(given);
        return false;
    }
    if (found->command == Command::kAdd || found->command == Command::kRemove) {
        const bool blank = value.find_first_not_of(" \t") == std::string::npos;
        if (blank) {
            error =
                "option " + Quoted(given) +
                (found->command == Command::kAdd ? " needs a member line" : " needs an address");
            return false;
        }
        // A value of 4096 bytes passes and one of 4097 does not; a CR or LF is refused even at the
        // very end.
        if (value.size() > kLongestValue || value.find_first_of("\r\n") != std::string::npos) {
            error = "option " + Quoted(given) + " takes one line of at most " +
                    std::to_string(kLongestValue) + " bytes";
            return false;
        }
    }
    // Nothing is stored before this point, so a refused option leaves `league` as it was.
    league.command = found->command;
    league.argument = value;
    league.given = given;
    return true;
}

bool FinishLeagueOptions(LeagueOptions& league, bool withScores, bool withOthers,
                         std::string& error) {
    if (league.command == Command::kNone) return true;
    if (withScores) {
        if (league.command != Command::kStep) {
            error = "'--scores' goes with '--league' alone, not with " + Quoted(league.given);
            return false;
        }
        league.command = Command::kStandings;
    }
    // --scores with --league has become kStandings by now, and a refusal here does not turn it
    // back.
    if (withOthers) {
        error = Quoted(league.given) +
                " takes no drop file, no line option, no --attach, no --log and no --backup";
        return false;
    }
    return true;
}

}  // namespace marchfield
