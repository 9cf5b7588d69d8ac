// The league's standings kept as records come: for each caller of each board, the best of their
// records by the board's own rule (the war won first, then more battles won, then fewer lost, then
// the earlier end) and how many campaigns they finished.
#include <sqlite3.h>

#include "league/LeagueStoreImpl.h"
#include "records/Store.h"

namespace marchfield::league {

namespace {

struct Best {
    std::int64_t sequence = 0, campaigns = 0, warWon = 0, won = 0, lost = 0, endedAt = 0;
};

bool Better(const Best& a, const Best& b) {
    if (a.warWon != b.warWon) return a.warWon > b.warWon;
    if (a.won != b.won) return a.won > b.won;
    if (a.lost != b.lost) return a.lost < b.lost;
    if (a.endedAt != b.endedAt) return a.endedAt < b.endedAt;
    return a.sequence < b.sequence;
}

}  // namespace

namespace {
bool WriteBest(LeagueStore::Impl& d, std::string_view origin, std::string_view callerKey,
               const Best& best) {
    Sql write(d.statements, d.Db(),
              "INSERT OR REPLACE INTO league_best (origin, caller_key, sequence, campaigns,"
              " war_won, won, lost, ended_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!write.Prepared()) return d.FailSql();
    write.BindBytes(1, origin)
        .BindBytes(2, callerKey)
        .Bind(3, best.sequence)
        .Bind(4, best.campaigns)
        .Bind(5, best.warWon)
        .Bind(6, best.won)
        .Bind(7, best.lost)
        .Bind(8, best.endedAt);
    return write.Done() || d.FailSql();
}
}  // namespace

bool LeagueStore::Impl::UpdateBest(const RecordFields& record) {
    const std::string_view origin = KeyBytes(record.origin);
    const std::string callerKey = CallerKey(record.name);
    Best fresh;
    fresh.sequence = record.sequence;
    fresh.warWon = record.outcome == RunEnding::kWarWon ? 1 : 0;
    fresh.won = record.won;
    fresh.lost = record.lost;
    fresh.endedAt = record.endedAt;
    fresh.campaigns = 1;
    Sql select(statements, Db(),
               "SELECT sequence, campaigns, war_won, won, lost, ended_at FROM league_best"
               " WHERE origin = ?1 AND caller_key = ?2");
    if (!select.Prepared()) return FailSql();
    select.BindBytes(1, origin).BindBytes(2, callerKey);
    const int result = select.Step();
    if (result != SQLITE_ROW && result != SQLITE_DONE) return FailSql();
    if (result == SQLITE_ROW) {
        Best held{select.Integer(0), select.Integer(1), select.Integer(2),
                  select.Integer(3), select.Integer(4), select.Integer(5)};
        select.Reset();
        if (Better(fresh, held)) {
            fresh.campaigns = held.campaigns + 1;
        } else {
            fresh = held;
            ++fresh.campaigns;
        }
    }
    return WriteBest(*this, origin, callerKey, fresh);
}

bool LeagueStore::Impl::RebuildBest(std::string_view origin) {
    Sql drop(statements, Db(), "DELETE FROM league_best WHERE origin = ?1");
    if (!drop.Prepared()) return FailSql();
    drop.BindBytes(1, origin);
    if (!drop.Done()) return FailSql();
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
        Best record{select.Integer(1),
                    1,
                    select.View(2) == "won" ? 1 : 0,
                    select.Integer(3),
                    select.Integer(4),
                    select.Integer(5)};
        const std::string_view recordKey = select.View(0);
        if (any && recordKey == key) {
            record.campaigns = best.campaigns + 1;
            if (Better(record, best)) {
                best = record;
            } else {
                ++best.campaigns;
            }
            continue;
        }
        if (any && !WriteBest(*this, origin, key, best)) return false;
        key = std::string(recordKey);
        best = record;
        any = true;
    }
    if (result != SQLITE_DONE) return FailSql();
    return !any || WriteBest(*this, origin, key, best);
}

bool LeagueStore::Impl::RebuildEveryBest() {
    // Only a store whose standings were never kept (none yet, records already) is rebuilt.
    Sql held(Db(),
             "SELECT EXISTS (SELECT 1 FROM league_best), EXISTS (SELECT 1 FROM league_records)");
    if (!held.Prepared() || held.Step() != SQLITE_ROW) return FailSql();
    if (held.Integer(0) != 0 || held.Integer(1) == 0) return true;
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
