// --league-status: the members, when each peer was last heard from, what this board holds of
// each origin and up to which sequence (and any gap it waits to have filled), what waits in the
// spool to be sent, and the packets kept aside.
#pragma once

#include <cstdint>
#include <cstdio>

#include "league/commands/LeagueCommand.h"

namespace marchfield::league {

int PrintStatus(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
                std::int64_t now);

}  // namespace marchfield::league
