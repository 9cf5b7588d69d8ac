// The league step, run from the board's event or cron around the mailer's poll: every league
// packet waiting in the inbounds taken in (one transaction each), then what is due to each peer
// written to the spool and named in the peer's flow file, and one line said of what was done.
// Two steps at once on one board wait for each other; a step run again finds nothing new to do.
#pragma once

#include <cstdint>
#include <cstdio>

#include "league/commands/LeagueCommand.h"

namespace marchfield::league {

int RunStep(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
            std::int64_t now);

}  // namespace marchfield::league
