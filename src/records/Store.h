// The SQLite store every node shares: one file of runs, versioned by PRAGMA user_version and
// brought up to date when a door opens it. Every statement is prepared with bound parameters;
// every write is one short transaction. Failures come back as text naming the store and the
// reason, never as exceptions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Records.h"
#include "records/DoorProcess.h"
#include "records/Endings.h"

struct sqlite3;

namespace marchfield {

// 3 keeps each caller's best campaign and the hall of fame's generation, 4 each run's door
// process, 5 ranks the best by the rule that puts a campaign fought to its end before a surrender.
inline constexpr int kStoreSchemaVersion = 5;

// One run as the store holds it.
struct RunRow {
    std::int64_t id = 0;
    std::string started;         // local time, ISO 8601 with its offset
    std::int64_t startedAt = 0;  // seconds since the epoch
    std::string node, caller, city, dropFileKind, lineKind;
    bool ended = false;
    std::string endedText;
    std::int64_t endedAt = 0;
    RunOutcome outcome;
    DoorProcess door;  // the process the run's door was, for telling it playing from killed
};

// A caller's place in the hall of fame: the best finished campaign and how many they finished.
struct FameEntry {
    std::string caller, city;
    RunOutcome best;
    std::string date;  // of the best campaign, YYYY-MM-DD, local time
    int campaigns = 0;
};

// A finished campaign as the list of the latest shows it.
struct RecentCampaign {
    std::string caller;
    RunOutcome outcome;
    std::string date;  // YYYY-MM-DD, local time
};

// The finished campaigns in the store, and the wars won among them.
struct FameTotals {
    std::int64_t campaigns = 0;
    std::int64_t warsWon = 0;
};

// The key callers are told apart by: ASCII letters folded to lower case, blanks and tabs around
// the name dropped.
std::string CallerKey(const std::string& name);

// The store the door uses: `recordsPath` when given, else marchfield.db in the working folder.
std::string StorePath(const std::string& recordsPath);

// The folder the store is in: its bulletins are written there, so that every folder sharing one
// store (--records) shows the same, and a store of its own has its bulletins beside it.
std::string StoreFolder(const std::string& storePath);

// The time a run's row is stamped with, in local time: "YYYY-MM-DDTHH:MM:SS+HH:MM".
std::string LocalTimestamp(std::int64_t secondsSinceEpoch);

class Store {
  public:
    enum class Mode { kWrite, kReadOnly };
    enum class OpenResult { kOpen, kMissing, kFailed };

    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();

    // kWrite makes the file (mode 0600) when there is none and brings its schema up to date;
    // kReadOnly neither makes nor changes anything. Only a regular file is ever opened, never
    // through a link; for writing, only in a folder no other user can change and only files of
    // the process's own user; a schema with anything this program did not make is refused.
    OpenResult Open(const std::string& path, Mode mode, int busyMilliseconds);
    const std::string& Failure() const { return failure_; }
    // The last failure was another process holding the store past the busy time-out.
    bool Busy() const { return busy_; }
    // Closes the store; the last connection to close folds the log into the file.
    void Close();
    // Closes it leaving the log as it is, for the run's end to fold.
    void CloseWithoutFolding();
    void SetBusyMilliseconds(int milliseconds);

    // The new row's id, or nullopt (Failure() says why).
    std::optional<std::int64_t> InsertRun(const RunRow& row);
    bool EndRun(std::int64_t id, const RunRow& row);

    // Runs the body inside one write transaction taken at once, so others' writes wait for it.
    bool UnderWriteLock(const std::function<bool()>& body);
    // Runs the body inside one read transaction (or the transaction already open), so that every
    // read in it sees one state of the store.
    bool InOneRead(const std::function<bool()>& body);

    // Once the log has grown long, folds it into the file as far as no reader still needs it,
    // waiting for no one: every door that opens the store alone reads the whole log again.
    void FoldLongLog();

    // The best `top` callers (every one when negative), and with them the hall of fame's
    // generation: it grows with every finished campaign's end.
    std::optional<std::vector<FameEntry>> HallOfFame(int top, std::int64_t* generation = nullptr);
    std::optional<FameTotals> Totals();
    // Under the write lock, runs `publish` only when `generation` is newer than the one last
    // published at `where`, and notes it: bulletins drawn from an older hall of fame never
    // replace newer ones. True when published or not needed.
    bool PublishIfNewer(const std::string& where, std::int64_t generation,
                        const std::function<bool()>& publish);

    // The open connection, for the league's tables: they live in the same file, opened through
    // this one path (nullptr when closed).
    sqlite3* Database() const { return db_; }
    // Whoever works on Database() starts each of its operations with this: the bound on a
    // store's work counts one operation at a time.
    void NewOperation() { work_ = 0; }
    std::optional<std::vector<RunRow>> LastRuns(int count);
    // The last `count` finished campaigns, the latest first.
    std::optional<std::vector<RecentCampaign>> RecentCampaigns(int count);

    // Copies the whole store, as it stands at one moment (doors may go on writing), into `target`,
    // made here as a new file of mode 0600; an existing `target` is refused (Exists()).
    bool BackUpTo(const std::string& target);
    bool TargetExists() const { return targetExists_; }

  private:
    bool Fail(const std::string& what);
    bool Execute(const char* sql);
    bool Migrate(int opened);
    bool MigrateToVersion2();
    bool OwnSchema();
    bool RebuildBest();
    bool NoteFinished(std::int64_t id, const RunRow& row);
    std::optional<std::int64_t> InsertRow(const RunRow& row);
    static int Progress(void* store);
    std::optional<int> SchemaVersion();
    static int AfterCommit(void* store, sqlite3* db, const char* name, int logFrames);

    sqlite3* db_ = nullptr;
    std::string path_;
    std::string failure_;
    bool busy_ = false;
    int logFrames_ = 0;
    long work_ = 0;
    int version_ = 0;  // the schema's, once open
    bool foldOnClose_ = true;
    bool targetExists_ = false;
};

}  // namespace marchfield
