// The board's key and member line (--league-init) and the hub's member list (--league-add,
// --league-remove).
#pragma once

#include <cstdint>
#include <cstdio>

#include "league/commands/LeagueCommand.h"

namespace marchfield::league {

int InitLeague(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err);
int AddMember(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
              std::int64_t now);
int RemoveMember(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
                 std::int64_t now);

}  // namespace marchfield::league
