// The records' printouts: the session log as --log prints it and the hall of fame as --scores
// prints it. Both read the store without writing it, and end with 66 when there is no store, 74
// when it cannot be read.
#pragma once

#include <cstdio>
#include <string>

#include "records/Store.h"

namespace marchfield {

// How a run ended, in the log's words ("war won", "error 53 at 2", "did not end", ...).
std::string EndingText(const RunRow& row);

// One line of the log, without its line end: start, node, caller, line kind, ending, battles won
// and lost, minutes played. Outside bytes are drawn as their code page 437 glyphs in UTF-8.
std::string LogLine(const RunRow& row);

enum class ScoresFormat { kText, kAnsi, kHtml };

int PrintLog(const std::string& storePath, int count, std::FILE* out, std::FILE* err);
int PrintScores(const std::string& storePath, ScoresFormat format, int top,
                const std::string& boardName, std::FILE* out, std::FILE* err);

}  // namespace marchfield
