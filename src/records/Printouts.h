// The records' printouts: the session log as --log prints it and the hall of fame as --scores
// prints it. Both read the store without writing it, and end with 66 when there is no store, 74
// when it cannot be read.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "records/Bulletins.h"
#include "records/Store.h"

namespace marchfield {

// How a run ended, in the log's words ("war won", "error 53 at 2", ...): "playing now" for a run
// whose door is still running (`playing`), "did not end" for one whose door is gone.
std::string EndingText(const RunRow& row, bool playing = false);

// The log as a sysop reads it on an 80-column terminal: one header line, then a line a run
// (without line ends): its start in local time with the zone, node, caller (cut with a '~'),
// length in minutes and seconds, ending, battles won and lost. Outside bytes are drawn as their
// code page 437 glyphs in UTF-8.
std::string LogHeader();
std::string LogLine(const RunRow& row, bool playing = false);

// The log and the hall of fame for scripts and web pages: a JSON array, one object a run (the
// oldest first) or a caller (in rank order).
std::string LogJson(const std::vector<RunRow>& rows, const std::vector<bool>& playing);
std::string ScoresJson(const BulletinPage& page);

int PrintLog(const std::string& storePath, int count, RecordsFormat format, std::FILE* out,
             std::FILE* err);
// `address` is the board's FTN address once it is in a league (empty when not): the JSON names it.
int PrintScores(const std::string& storePath, RecordsFormat format, int top,
                const std::string& boardName, const std::string& address, std::FILE* out,
                std::FILE* err);

}  // namespace marchfield
