// What every league command starts from: LEAGUE.CFG, the board's key, its name, and the store
// with the league's tables open. Each step says its failure on standard error and gives the
// command's exit status.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "league/League.h"
#include "records/Store.h"

namespace marchfield::league {

// The folder of the league's own files in the door's folder.
inline constexpr const char* kLeagueFolder = "league";

// One line on standard error: "marchfield: TEXT", outside bytes shown as text.
void SayFailure(std::FILE* err, const std::string& text);
bool PrintOut(std::FILE* out, const std::string& text);

// UTF-8 text from another board for a terminal: control characters and broken sequences
// become '?', so nothing a board sent can steer the terminal.
std::string PrintableUtf8(std::string_view text);

// Reads LEAGUE.CFG; 0, or the status after the failure was said.
int ReadConfig(std::FILE* err, LeagueConfig& config);

// The board with its key; `make` makes the key when there is none (--league-init only).
int ReadBoard(std::FILE* err, bool make, const std::string& boardName, std::optional<Board>& board);

// The store (made when there is none) with the league's tables open.
struct OpenLeague {
    Store store;
    std::unique_ptr<LeagueStore> league;
};
int OpenLeagueStore(std::FILE* err, const std::string& storePath, int busyMilliseconds,
                    const Board& board, OpenLeague& open);

// The status of a store failure: 75 when it was busy, 74 otherwise.
int StoreFailureStatus(bool busy);

}  // namespace marchfield::league
