/*
 * Hands a parsed league command to the one function that runs it and passes that function's exit
 * status back unchanged.
 */
#include "league/commands/LeagueCommand.h"

#include "league/League.h"
#include "league/commands/LeagueMembers.h"
#include "league/commands/LeagueStandings.h"
#include "league/commands/LeagueStatus.h"
#include "league/commands/LeagueStep.h"
#include "platform/ExitStatus.h"

namespace marchfield::league {

int RunLeagueCommand(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
                     std::int64_t now) {
    using Command = LeagueOptions::Command;
    switch (settings.options.command) {
        case Command::kInit:
            return InitLeague(settings, out, err);
        case Command::kAdd:
            return AddMember(settings, out, err, now);
        case Command::kRemove:
            return RemoveMember(settings, out, err, now);
        case Command::kStep:
            return RunStep(settings, out, err, now);
        case Command::kStatus:
            return PrintStatus(settings, out, err, now);
        case Command::kStandings:
            return PrintStandings(settings, out, err, now);
        case Command::kNone:
            break;
    }
    // Only kNone breaks out to here, so a call that names no league command ends as an internal
    // error instead of passing for success.
    return status::kSoftware;
}

std::string AddressInLeague() {
    const ConfigResult config = ReadLeagueConfig(".");
    // Whatever kept the file from being read, the answer is the same empty string and nothing is
    // printed here.
    return config.status == ConfigResult::Status::kRead ? config.config.address.Text() : "";
}

}  // namespace marchfield::league
