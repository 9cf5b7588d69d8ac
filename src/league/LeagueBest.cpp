// The league's standings kept as records come: for each caller of each board, the best of their
// records by the board's own rule (RanksAbove, the end standing for the start) and how many
// campaigns they finished.
#include <sqlite3.h>

#include "league/LeagueStoreImpl.h"
#include "records/Ranking.h"
#include "records/Store.h"

namespace marchfield::league {

namespace {

// Keeps one league_fame row per origin and caller key in step with league_records. UpdateBest
// folds one new record into its row; RebuildBest deletes an origin's rows and folds its records
// again, which is the way back after records were deleted or replaced. Both paths meet in CountIn
// and WriteBest. A Best serves as a single record, with campaigns 1, and as a caller's running
// result. No transaction is opened here, so the delete and the writes of a rebuild belong inside
// the caller's.
struct Best {
    std::int64_t sequence = 0, campaigns = 0;
    RunEnding ending = RunEnding::kNotEnded;
    std::int64_t won = 0, lost = 0, endedAt = 0;
};

bool Better(const Best& a, const Best& b) {
    return RanksAbove(RankedCampaign{a.ending, a.won, a.lost, a.endedAt, a.sequence},
                      RankedCampaign{b.ending, b.won, b.lost, b.endedAt, b.sequence});
}

RunEnding OutcomeOf(std::string_view code) {
    if (code == "won") return RunEnding::kWarWon;
    if (code == "lost") return RunEnding::kWarLost;
    return RunEnding::kSurrendered;
}

// Counts `candidate` into the caller's `best` so far.
void CountIn(Best& best, const Best& candidate) {
    // Worked out before the assignment, because taking the candidate over whole also takes its
    // campaigns. With best at 4 and a better candidate at 1, the result has the candidate's
    // figures and 5 campaigns.
    const std::int64_t campaigns = best.campaigns + 1;
    if (Better(candidate, best)) best = candidate;
    best.campaigns = campaigns;
}

// REPLACE drops the row held for this origin and caller key, so best must already carry the full
// campaign count.
bool WriteBest(LeagueStore::Impl& d, std::string_view origin, std::string_view callerKey,
               const Best& best) {
    // The columns the standings are read in rank order by, beside the best record's sequence.
    Sql write(d.statements, d.Db(),
              "INSERT OR REPLACE INTO league_fame (origin, caller_key, sequence, campaigns,"
              " war_won, won, fought, lost, ended_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!write.Prepared()) return d.FailSql();
    // The ending is stored as two flags so SQL can sort on it: a won war gives war_won 1 and
    // fought 1, a lost one 0 and 1, a surrender 0 and 0. UpdateBest turns them back in the same
    // way.
    write.BindBytes(1, origin)
        .BindBytes(2, callerKey)
        .Bind(3, best.sequence)
        .Bind(4, best.campaigns)
        .Bind(5, best.ending == RunEnding::kWarWon ? 1 : 0)
        .Bind(6, best.won)
        .Bind(7, best.ending == RunEnding::kSurrendered ? 0 : 1)
        .Bind(8, best.lost)
        .Bind(9, best.endedAt);
    return write.Done() || d.FailSql();
}

}  // namespace

// Expects a record that has just been inserted and was not counted before; a second call for the
// same record would add another campaign.
bool LeagueStore::Impl::UpdateBest(const RecordFields& record) {
    const std::string_view origin = KeyBytes(record.origin);
    const std::string callerKey = CallerKey(record.name);
    Best fresh;
    fresh.sequence = record.sequence;
    fresh.campaigns = 1;
    fresh.ending = record.outcome;
    fresh.won = record.won;
    fresh.lost = record.lost;
    fresh.endedAt = record.endedAt;
    Sql select(statements, Db(),
               "SELECT sequence, campaigns, war_won, won, fought, lost, ended_at FROM league_fame"
               " WHERE origin = ?1 AND caller_key = ?2");
    if (!select.Prepared()) return FailSql();
    select.BindBytes(1, origin).BindBytes(2, callerKey);
    const int result = select.Step();
    // No row is a normal answer: this is the caller's first record from this origin, and fresh is
    // written as it stands, with one campaign.
    if (result != SQLITE_ROW && result != SQLITE_DONE) return FailSql();
    if (result == SQLITE_ROW) {
        Best held;
        held.sequence = select.Integer(0);
        held.campaigns = select.Integer(1);
        held.ending = select.Integer(2) != 0   ? RunEnding::kWarWon
                      : select.Integer(4) != 0 ? RunEnding::kWarLost
                                               : RunEnding::kSurrendered;
        held.won = select.Integer(3);
        held.lost = select.Integer(5);
        held.endedAt = select.Integer(6);
        // The values are copied out above, so the read can end before its row is written.
        select.Reset();
        if (!Better(fresh, held)) {
            // The best stands: only the campaigns are counted, and the rank order is not touched.
            Sql count(statements, Db(),
                      "UPDATE league_fame SET campaigns = campaigns + 1 WHERE origin = ?1 AND"
                      " caller_key = ?2");
            if (!count.Prepared()) return FailSql();
            count.BindBytes(1, origin).BindBytes(2, callerKey);
            return count.Done() || FailSql();
        }
        CountIn(held, fresh);
        fresh = held;
    }
    return WriteBest(*this, origin, callerKey, fresh);
}

bool LeagueStore::Impl::RebuildBest(std::string_view origin) {
    Sql drop(statements, Db(), "DELETE FROM league_fame WHERE origin = ?1");
    if (!drop.Prepared()) return FailSql();
    drop.BindBytes(1, origin);
    if (!drop.Done()) return FailSql();
    // The order by caller_key brings a caller's records together, so one running Best is enough.
    // With the keys a, a, b, the row for a is written with 2 campaigns when b turns up, and b's
    // after the loop.
    Sql select(Db(),
               "SELECT caller_key, sequence, outcome, won, lost, ended_at FROM league_records"
               " WHERE origin = ?1 ORDER BY caller_key");
    if (!select.Prepared()) return FailSql();
    select.BindBytes(1, origin);
    std::string key;
    Best best;
    bool any = false;
    int result;
    while ((result = select.Step()) == SQLITE_ROW) {
        Best record;
        record.sequence = select.Integer(1);
        record.campaigns = 1;
        record.ending = OutcomeOf(select.View(2));
        record.won = select.Integer(3);
        record.lost = select.Integer(4);
        record.endedAt = select.Integer(5);
        const std::string_view recordKey = select.View(0);
        if (any && recordKey == key) {
            CountIn(best, record);
            continue;
        }
        if (any && !WriteBest(*this, origin, key, best)) return false;
        key = std::string(recordKey);
        best = record;
        any = true;
    }
    // Checked before the last write, so a read that broke off does not store a half counted
    // caller.
    if (result != SQLITE_DONE) return FailSql();
    // The loop writes a caller when the next one appears, so the last is still to be written. An
    // origin without records has nothing to write and succeeds.
    return !any || WriteBest(*this, origin, key, best);
}

bool LeagueStore::Impl::RebuildEveryBest() {
    // Only a store whose standings were never kept (none yet, records already) is rebuilt.
    Sql held(Db(),
             "SELECT EXISTS (SELECT 1 FROM league_fame), EXISTS (SELECT 1 FROM league_records)");
    if (!held.Prepared() || held.Step() != SQLITE_ROW) return FailSql();
    if (held.Integer(0) != 0 || held.Integer(1) == 0) return true;
    // The origins are gathered first, so the select is closed before RebuildBest starts writing.
    std::vector<std::string> origins;
    {
        Sql select(Db(), "SELECT DISTINCT origin FROM league_records");
        if (!select.Prepared()) return FailSql();
        while (select.Step() == SQLITE_ROW) origins.push_back(select.Bytes(0));
    }
    for (const std::string& origin : origins) {
        if (!RebuildBest(origin)) return false;
    }
    return true;
}

}  // namespace marchfield::league
