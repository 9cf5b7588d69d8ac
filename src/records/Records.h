// The door's records as the door sees them: what it tells of a run when the caller is let in and
// when the run is over. The door holds a Records only when the records are on; the store behind
// it (SQLite, a test's own) is chosen by main or by the test.
#pragma once

#include <string>

namespace marchfield {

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
