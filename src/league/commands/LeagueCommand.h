// The league's commands as main runs them: the step, the keys and the member line, the hub's
// member list, the status and the standings. Each reads LEAGUE.CFG from the working folder (the
// door's, after -C), prints what it did on `out` and a failure as one line on `err`, and ends with
// a sysexits status: 66 no league, 78 a bad configuration, 74 a file or the store that cannot be
// read or written, 75 the store or a node busy.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "door/LeagueCommandLine.h"
#include "platform/Records.h"

namespace marchfield::league {

struct LeagueCommandSettings {
    LeagueOptions options;
    std::string storePath = "marchfield.db";
    int top = 20;
    RecordsFormat format = RecordsFormat::kText;  // of the standings
    std::string boardName;                        // from PINEWOOD.CFG, code page 437 bytes
    // How long the step waits for a step running on another node, and the store's busy time.
    int stepWaitSeconds = 10;
    int busyMilliseconds = 3000;
};

int RunLeagueCommand(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
                     std::int64_t now);

// This board's FTN address when LEAGUE.CFG in the working folder reads; empty otherwise (no
// league, or one whose configuration the league's commands will complain of).
std::string AddressInLeague();

}  // namespace marchfield::league
