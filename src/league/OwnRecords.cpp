// The board's own records: one for each finished campaign in the store, numbered 1, 2, 3 ... and
// signed by the board. A number once used anywhere is never used again: numbering goes on after
// the highest of this board's numbers it holds, has been told of by a peer, or has given out.
#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "league/LeagueStoreImpl.h"
#include "league/LeagueText.h"
#include "records/Endings.h"

namespace marchfield::league {

namespace {

struct FinishedRun {
    std::int64_t id = 0;
    std::string caller;
    std::int64_t endedAt = 0;
    RunEnding ending = RunEnding::kNotEnded;
    int won = 0, lost = 0;
};

constexpr int kRunsPerRead = 500;

// The cut comes after the conversion, which can lengthen the name: 100 box-drawing characters are
// 100 bytes in code page 437 but 300 in UTF-8, and the cut keeps the first 85 of them, 255 bytes.
std::string TrimmedName(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    return std::string(CutUtf8(Cp437ToUtf8(name), kNameBytesAtMost));
}

}  // namespace

// All numbering happens in one transaction, and each failure after Begin rolls it back, so a run
// never keeps a number without its record. Runs already in league_own are passed over, so a
// repeated call returns 0 when nothing new has finished.
std::optional<int> NumberOwnRecords(LeagueStore& store, std::int64_t /*now*/) {
    LeagueStore::Impl& d = store.Internals();
    if (!d.Begin()) return std::nullopt;
    const auto fail = [&]() -> std::optional<int> {
        d.Rollback();
        return std::nullopt;
    };
    const auto given = d.State("next_sequence");
    const auto highest = d.HighestHeld(d.OwnKey());
    if (!given || !highest) return fail();
    // The largest of the sources wins: with 5 stored as next, 7 the highest held and 9 reported by
    // a peer, numbering starts at 10.
    std::int64_t next = std::max<std::int64_t>({*given, *highest + 1, 1});
    {
        // A peer may report more than this store holds, for example after an older copy of the
        // database was put back; reusing such a number would give two different records the same
        // origin and sequence.
        Sql told(d.Db(),
                 "SELECT coalesce(max(reported), 0) FROM league_peer_origins WHERE origin = ?1");
        if (!told.Prepared()) return d.FailSql(), fail();
        told.BindBytes(1, d.OwnKey());
        if (told.Step() != SQLITE_ROW) return d.FailSql(), fail();
        next = std::max(next, told.Integer(0) + 1);
    }
    int numbered = 0;
    std::int64_t after = 0;
    Sql select(d.Db(),
               "SELECT id, caller, coalesce(ended_at, started_at), ending, battles_won,"
               " battles_lost FROM runs r WHERE id > ?1 AND ending IN ('war won', 'war lost',"
               " 'surrendered') AND NOT EXISTS (SELECT 1 FROM league_own o WHERE o.run_id = r.id)"
               " ORDER BY id LIMIT ?2");
    Sql own(d.Db(), "INSERT INTO league_own (run_id, sequence) VALUES (?1, ?2)");
    if (!select.Prepared() || !own.Prepared()) return d.FailSql(), fail();
    while (true) {
        std::vector<FinishedRun> runs;
        select.Reset();
        select.Bind(1, after).Bind(2, kRunsPerRead);
        int result;
        // The page is read to its end before anything is inserted, because the query looks at
        // league_own, which the loop below changes.
        while ((result = select.Step()) == SQLITE_ROW) {
            FinishedRun run;
            run.id = select.Integer(0);
            run.caller = select.Bytes(1);
            run.endedAt = select.Integer(2);
            run.ending = EndingOfCode(select.View(3));
            // CheckRecordLine refuses counts above kBattlesAtMost, so a stored 1200 goes out as
            // 999.
            run.won =
                static_cast<int>(std::clamp<std::int64_t>(select.Integer(4), 0, kBattlesAtMost));
            run.lost =
                static_cast<int>(std::clamp<std::int64_t>(select.Integer(5), 0, kBattlesAtMost));
            runs.push_back(std::move(run));
        }
        if (result != SQLITE_DONE) return d.FailSql(), fail();
        if (runs.empty()) break;
        for (const FinishedRun& run : runs) {
            RecordFields record;
            record.origin = d.OwnPublic();
            record.league = d.board.config.league;
            record.sequence = next++;
            record.endedAt = std::max<std::int64_t>(run.endedAt, 0);
            record.outcome = run.ending;
            record.won = run.won;
            record.lost = run.lost;
            record.name = TrimmedName(run.caller);
            // RecordLine would put the same "?" in the line, but the record handed to InsertRecord
            // has to carry it too.
            if (record.name.empty()) record.name = "?";
            const std::string line = RecordLine(record, d.board.key);
            if (!d.InsertRecord(record, line)) return fail();
            own.Bind(1, run.id).Bind(2, record.sequence);
            if (!own.Done()) return d.FailSql(), fail();
            own.Reset();
            ++numbered;
            after = run.id;
        }
    }
    // `next` is by now the first unused number. It is saved in the same commit as the records that
    // used up the ones before it.
    if (!d.SetState("next_sequence", next) || !d.AdvanceUpTo(d.OwnKey()) || !d.Commit()) {
        return fail();
    }
    return numbered;
}

}  // namespace marchfield::league
