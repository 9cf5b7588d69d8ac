// The league's standings: --scores --league in text, ANSI, HTML or JSON, and the league's
// bulletins marchfield-league.ans, .asc and .html, drawn by the board's own bulletin renderers
// with each caller once per board and the board's name beside the caller's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "league/League.h"
#include "league/commands/LeagueCommand.h"

namespace marchfield::league {

// The standings as a JSON array in rank order: rank, name, board, address, won, lost, outcome
// (won, lost or surrendered), campaigns and date (YYYY-MM-DD).
std::string StandingsJson(const std::vector<StandingRow>& rows);

// UTF-8 text in code page 437, the bulletins' and the terminals' bytes ('?' for what it lacks).
std::string Utf8ToCp437(std::string_view text);

// Rewrites the league's three bulletins in the working folder, each atomically and 0644.
bool WriteLeagueBulletins(LeagueStore& league, int top, std::int64_t now, std::string& failure);

int PrintStandings(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
                   std::int64_t now);

}  // namespace marchfield::league
