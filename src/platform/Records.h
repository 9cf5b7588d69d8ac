// The records' seam: what the door tells of a run when the caller is let in and when the run is
// over. The door holds a Records only when the records are on; the store behind it (SQLite in
// src/records/, a test's own) is chosen by main or by the test. The door and the store include
// this and never each other.
#pragma once

#include <string>

namespace marchfield {

// The callers --top lists (in the hall of fame and the bulletins) and the runs --log prints,
// unless the command line says otherwise.
inline constexpr int kDefaultTop = 20;
inline constexpr int kDefaultLogLines = 20;
// How long a read or a caller's admission waits for another door's write to the store.
inline constexpr int kStoreBusyMilliseconds = 3000;

// How --scores and --log print (--format): --log is text or json only.
enum class RecordsFormat { kText, kAnsi, kHtml, kJson };

// How a run ended. kNotEnded is also how a row stands once its door was killed outright.
enum class RunEnding {
    kNotEnded,
    kWarWon,
    kWarLost,
    kSurrendered,
    kHungUp,
    kTimeUp,
    kInactivity,
    kDumped,
    kError,
    kRefusedSecurity,
    kRefusedRatio,
};

// A campaign played to the end of the war: the runs the hall of fame ranks.
inline bool FinishedCampaign(RunEnding ending) {
    return ending == RunEnding::kWarWon || ending == RunEnding::kWarLost ||
           ending == RunEnding::kSurrendered;
}

// What the door knows of the run and its caller; texts are bytes as the drop files give them.
struct RunFacts {
    std::string node;
    std::string caller;
    std::string city;
    std::string dropFileKind;  // "CALLINFO.BBS", "DOOR32.SYS", "DOOR.SYS", "local"
    std::string lineKind;      // "device", "stdio", "socket", "telnet socket", ...
    std::string boardName;     // for the bulletins' titles
};

// How the run ended and the battles of its campaign, as the door keeps them while it runs.
struct RunOutcome {
    RunEnding ending = RunEnding::kNotEnded;
    int errorNumber = 0;
    int errorPlace = 0;
    int battlesWon = 0;
    int battlesLost = 0;
};

class Records {
  public:
    virtual ~Records() = default;
    // The caller is in and the title has gone out: the run's row is begun. Must not hold the
    // caller up.
    virtual void Admitted(const RunFacts& facts) = 0;
    // The run is over (the line is already closed): its row gets its end, one is made for a
    // caller never admitted, and a finished campaign rewrites the bulletins. Returns once that is
    // done or given up.
    virtual void Ended(const RunFacts& facts, const RunOutcome& outcome) = 0;
};

}  // namespace marchfield
