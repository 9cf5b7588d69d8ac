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
#include "records/Endings.h"

struct sqlite3;

namespace marchfield {

inline constexpr int kStoreSchemaVersion = 2;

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

// Every campaign finished in the store, and the wars won among them.
struct CampaignTotals {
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

// The system call SQLite opens the store's files with (the store, its journal, its log and its
// shared memory), in place of a plain open: the program keeps its own descriptors off the numbers
// a board hands a caller over on. Set once, before any store is opened.
void SetStoreFileOpener(int (*open)(const char* path, int flags, int mode));

class Store {
  public:
    enum class Mode { kWrite, kReadOnly };
    enum class OpenResult { kOpen, kMissing, kFailed };

    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();

    // kWrite makes the file (mode 0600) when there is none and brings its schema up to date;
    // kReadOnly neither makes nor changes anything. Only a regular file is ever opened.
    OpenResult Open(const std::string& path, Mode mode, int busyMilliseconds);
    const std::string& Failure() const { return failure_; }
    // The last failure was another process holding the store past the busy time-out.
    bool Busy() const { return busy_; }
    void Close();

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

    std::optional<std::vector<FameEntry>> HallOfFame(int top);
    std::optional<std::vector<RunRow>> LastRuns(int count);
    // The last `count` finished campaigns, the latest first.
    std::optional<std::vector<RecentCampaign>> RecentCampaigns(int count);
    std::optional<CampaignTotals> Totals();

  private:
    bool Fail(const std::string& what);
    bool Execute(const char* sql);
    bool Migrate();
    bool MigrateToVersion2();
    std::optional<int> SchemaVersion();
    static int AfterCommit(void* store, sqlite3* db, const char* name, int logFrames);

    sqlite3* db_ = nullptr;
    std::string path_;
    std::string failure_;
    bool busy_ = false;
    int logFrames_ = 0;
};

}  // namespace marchfield
