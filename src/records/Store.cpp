#include "records/Store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "records/LocalClock.h"
#include "records/Ranking.h"
#include "records/StoreFiles.h"
#include "records/StoreMemory.h"

namespace marchfield {

namespace {

// Every page cache SQLite makes (the store's own, and one for each sort or window a query
// needs) would carve out twenty pages up front and touch every one of them: a door's few
// statements would spend more on those page faults than on the rows. Pages are taken as they
// are needed instead. This holds only when set before SQLite starts.
void ConfigureSqlite() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        UseStoreMemory();
        GuardStoreFiles();
    });
}

}  // namespace

namespace {

// The first schema, as the first stores were made.
constexpr const char* kCreateVersion1 =
    "CREATE TABLE runs ("
    " id INTEGER PRIMARY KEY,"
    " started TEXT NOT NULL, started_at INTEGER NOT NULL,"
    " node TEXT NOT NULL, caller BLOB NOT NULL, city BLOB NOT NULL,"
    " drop_file TEXT NOT NULL, line TEXT NOT NULL,"
    " ended TEXT, ended_at INTEGER, ending TEXT,"
    " error_number INTEGER NOT NULL DEFAULT 0, error_place INTEGER NOT NULL DEFAULT 0,"
    " battles_won INTEGER NOT NULL DEFAULT 0, battles_lost INTEGER NOT NULL DEFAULT 0);"
    "PRAGMA user_version = 1;";

// Version 3 keeps each caller's best finished campaign (and how many they finished) as runs end,
// so the hall of fame reads one row a caller whatever the number of runs; and the generation of
// the hall of fame, so that bulletins drawn from an older one never replace newer ones.
constexpr const char* kCreateVersion3 =
    "CREATE TABLE IF NOT EXISTS best ("
    " caller_key BLOB PRIMARY KEY, run_id INTEGER NOT NULL,"
    " campaigns INTEGER NOT NULL, wars_won INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS state (name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT "
    "ROWID;"
    "INSERT OR IGNORE INTO state (name, value) VALUES ('fame', 0);";

// Version 4 keeps which process each run's door is, so that a door still playing is told from one
// killed outright.
constexpr const char* kMigrateToVersion4 =
    "ALTER TABLE runs ADD COLUMN door_pid INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE runs ADD COLUMN door_started INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE runs ADD COLUMN door_boot TEXT NOT NULL DEFAULT '';"
    "PRAGMA user_version = 4;";

// Everything the store's schema holds, by type and name: anything else (a trigger, a view, a
// table of someone else's) is not this program's store.
struct SchemaEntry {
    const char* type;
    const char* name;
};
constexpr SchemaEntry kOwnSchema[] = {
    {"table", "runs"}, {"index", "runs_by_caller"}, {"index", "runs_by_start"},
    {"table", "best"}, {"table", "state"},
};

// SQLite calls the progress handler every this many steps of a statement's program; a store
// whose statements take more than kWorkBound calls in one of the store's operations is one that
// would hold the door (a runaway query planted in it), and the operation is stopped.
constexpr int kStepsPerProgressCall = 1000;
constexpr long kWorkBound = 500000;

// A door's run adds about five pages to the log; a door that opens the store alone reads all of
// the log back, so it is folded into the file well before SQLite's own thousand pages.
constexpr int kLogPagesFolded = 64;
constexpr int kLogPagesAtMost = 1000;

// One prepared statement, finalised however the caller leaves.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        result_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepared() const { return result_ == SQLITE_OK; }
    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void BindText(int index, const std::string& text) {
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
    }
    // Caller text is bytes in the drop files' code page, kept exactly as given.
    void BindBytes(int index, const std::string& bytes) {
        sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
    }
    void BindNull(int index) { sqlite3_bind_null(statement_, index); }
    void Reset() { sqlite3_reset(statement_); }
    // SQLITE_ROW, SQLITE_DONE or the failure.
    int Step() { return result_ = sqlite3_step(statement_); }
    std::int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    // Valid until the next step.
    std::string_view View(int column) const {
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data == nullptr ? std::string_view()
                               : std::string_view(static_cast<const char*>(data), size);
    }
    std::string Bytes(int column) const {
        const void* data = sqlite3_column_blob(statement_, column);
        const int size = sqlite3_column_bytes(statement_, column);
        return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), size);
    }

  private:
    sqlite3_stmt* statement_ = nullptr;
    int result_ = SQLITE_OK;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

constexpr const char* kRunColumns =
    "id, started, started_at, node, caller, city, drop_file, line, ended, ended_at, ending,"
    " error_number, error_place, battles_won, battles_lost, door_pid, door_started, door_boot";

RunRow RowOf(const Statement& statement) {
    RunRow row;
    row.id = statement.Integer(0);
    row.started = statement.Bytes(1);
    row.startedAt = statement.Integer(2);
    row.node = statement.Bytes(3);
    row.caller = statement.Bytes(4);
    row.city = statement.Bytes(5);
    row.dropFileKind = statement.Bytes(6);
    row.lineKind = statement.Bytes(7);
    row.ended = !statement.IsNull(10);
    row.endedText = statement.Bytes(8);
    row.endedAt = statement.Integer(9);
    row.outcome.ending = EndingOfCode(statement.Bytes(10));
    row.outcome.errorNumber = static_cast<int>(statement.Integer(11));
    row.outcome.errorPlace = static_cast<int>(statement.Integer(12));
    row.outcome.battlesWon = static_cast<int>(statement.Integer(13));
    row.outcome.battlesLost = static_cast<int>(statement.Integer(14));
    row.door.pid = statement.Integer(15);
    row.door.startTicks = statement.Integer(16);
    row.door.boot = statement.Bytes(17);
    return row;
}

}  // namespace

std::string CallerKey(const std::string& name) {
    std::size_t first = 0;
    std::size_t last = name.size();
    while (first < last && IsBlank(name[first])) ++first;
    while (last > first && IsBlank(name[last - 1])) --last;
    std::string key = name.substr(first, last - first);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::string StorePath(const std::string& recordsPath) {
    return recordsPath.empty() ? "marchfield.db" : recordsPath;
}

std::string StoreFolder(const std::string& storePath) {
    const std::size_t slash = storePath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : storePath.substr(0, slash);
}

std::string LocalTimestamp(std::int64_t secondsSinceEpoch) {
    const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // %z gives +HHMM; ISO 8601's extended form writes +HH:MM.
    std::string stamp = text;
    if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
    return stamp;
}

namespace {

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string FolderOfStore(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool MayWriteBeside(const std::string& path) {
    return ::faccessat(AT_FDCWD, FolderOfStore(path).c_str(), W_OK, AT_EACCESS) == 0;
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of the store's that this user may not read, in the door's words: whose it is, its mode,
// and what other users read instead.
std::string Unreadable(const std::string& file, const struct stat& status, bool store) {
    const std::string who = "user " + StoreUserName(static_cast<unsigned>(::geteuid()));
    const std::string whose = "(owner " + StoreUserName(static_cast<unsigned>(status.st_uid)) +
                              ", mode " + ModeText(status.st_mode) + ")";
    const std::string bulletins =
        "other users and web servers read the bulletins (marchfield.asc, marchfield.ans and "
        "marchfield.html, mode 0644)";
    if (store) return who + " may not read it " + whose + "; " + bulletins;
    const bool log = file.size() >= 4 && file.compare(file.size() - 4, 4, "-wal") == 0;
    return who + " may not read '" + FileName(file) + "' beside it " + whose +
           (log ? ", which holds runs a door has not yet folded into the store; "
                : ", through which the doors running now share their latest runs; ") +
           bulletins;
}

// How a reader who is not the store's own user reads it: as SQLite shares it with the doors, or
// (where it may not write the shared memory beside it and the log holds nothing) the file alone,
// as it stands; or why it cannot.
struct ReaderPlan {
    std::string hindrance;
    bool fileAlone = false;
};

ReaderPlan PlanReading(const std::string& path, const struct stat& status) {
    ReaderPlan plan;
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
        plan.hindrance = Unreadable(path, status, true);
        return plan;
    }
    const std::string log = path + "-wal";
    const std::string shared = path + "-shm";
    struct stat logStatus {
    }, sharedStatus{};
    const bool hasLog = ::lstat(log.c_str(), &logStatus) == 0;
    const bool hasShared = ::lstat(shared.c_str(), &sharedStatus) == 0;
    const bool logEmpty = !hasLog || (S_ISREG(logStatus.st_mode) && logStatus.st_size == 0);
    const bool mayShare = hasShared ? ::faccessat(AT_FDCWD, shared.c_str(), W_OK, AT_EACCESS) == 0
                                    : MayWriteBeside(path);
    if (mayShare) return plan;
    if (logEmpty) {
        plan.fileAlone = true;
        return plan;
    }
    if (::faccessat(AT_FDCWD, log.c_str(), R_OK, AT_EACCESS) != 0) {
        plan.hindrance = Unreadable(log, logStatus, false);
    } else if (hasShared && ::faccessat(AT_FDCWD, shared.c_str(), R_OK, AT_EACCESS) != 0) {
        plan.hindrance = Unreadable(shared, sharedStatus, false);
    } else if (!hasShared) {
        plan.hindrance = "user " + StoreUserName(static_cast<unsigned>(::geteuid())) +
                         " may not make '" + FileName(shared) + "' in folder '" +
                         FolderOfStore(path) + "' to read the runs '" + FileName(log) +
                         "' holds; they are folded into the store when its last door ends";
    }
    return plan;
}

// The store's path as an SQLite URI that reads the file as it stands, without locks or a log.
std::string ImmutableUri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '%' || c == '?' || c == '#' || byte < 0x21 || byte >= 0x7f) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

}  // namespace

Store::~Store() {
    Close();
}

void Store::Close() {
    version_ = 0;
    if (db_ != nullptr) {
        // The last door to close the store folds its log into the file (SQLite does so on the
        // last close), so that the file alone holds every run; an admission's close leaves that
        // to the run's end.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, foldOnClose_ ? 0 : 1, nullptr);
        sqlite3_close_v2(db_);
    }
    db_ = nullptr;
}

void Store::CloseWithoutFolding() {
    foldOnClose_ = false;
    Close();
    foldOnClose_ = true;
}

bool Store::Fail(const std::string& what) {
    const std::string refused = TakeStoreFileRefusal();
    const int code = db_ != nullptr ? (sqlite3_errcode(db_) & 0xff) : SQLITE_OK;
    std::string reason = refused.empty() ? what : refused;
    if (refused.empty() && code == SQLITE_INTERRUPT) {
        reason =
            "a statement ran past its bound of work and was stopped (the store holds work "
            "this program never gives it)";
    }
    failure_ = "records store '" + path_ + "': " + reason;
    busy_ = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    return false;
}

void Store::SetBusyMilliseconds(int milliseconds) {
    if (db_ != nullptr) sqlite3_busy_timeout(db_, milliseconds);
}

int Store::Progress(void* store) {
    return ++static_cast<Store*>(store)->work_ > kWorkBound ? 1 : 0;
}

bool Store::Execute(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    const std::string reason = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return Fail(reason);
}

Store::OpenResult Store::Open(const std::string& path, Mode mode, int busyMilliseconds) {
    Close();
    ConfigureSqlite();
    path_ = path;
    busy_ = false;
    work_ = 0;
    TakeStoreFileRefusal();
    if (mode == Mode::kWrite) {
        // Callers' names go only where no other user can read them or put a store of their own.
        RequireOwnStoreFiles();
        const std::string untrusted = UntrustedStore(path, static_cast<unsigned>(::geteuid()));
        if (!untrusted.empty()) {
            Fail(untrusted + "; it is left as it is");
            return OpenResult::kFailed;
        }
    }
    // The path is looked at before SQLite is given it: a link, a folder, a FIFO or a device is
    // never opened, and a missing file is made here, private to the sysop.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        const int failure = errno;
        if (mode == Mode::kReadOnly || failure != ENOENT) {
            Fail(failure == ENOENT ? "there is no store" : std::strerror(failure));
            return failure == ENOENT || failure == ENOTDIR ? OpenResult::kMissing
                                                           : OpenResult::kFailed;
        }
        const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                S_IRUSR | S_IWUSR);
        if (made < 0 && errno != EEXIST) {
            Fail(std::string("cannot be made: ") + std::strerror(errno));
            return OpenResult::kFailed;
        }
        if (made >= 0) ::close(made);
        if (::lstat(path.c_str(), &status) != 0) {
            Fail(std::strerror(errno));
            return OpenResult::kFailed;
        }
    }
    if (S_ISLNK(status.st_mode)) {
        Fail("a symbolic link (not followed), not a regular file");
        return OpenResult::kFailed;
    }
    if (!S_ISREG(status.st_mode)) {
        Fail("not a regular file");
        return OpenResult::kFailed;
    }

    std::string name = path;
    int flags = (mode == Mode::kWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (mode == Mode::kReadOnly) {
        const ReaderPlan plan = PlanReading(path, status);
        if (!plan.hindrance.empty()) {
            Fail(plan.hindrance);
            return OpenResult::kFailed;
        }
        if (plan.fileAlone) {
            name = ImmutableUri(path);
            flags |= SQLITE_OPEN_URI;
        }
    }
    // A store is used by one thread at a time: SQLite's lock around every call would only be
    // taken and given back.
    if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        Fail(db_ != nullptr ? sqlite3_errmsg(db_) : "cannot be opened");
        Close();
        return OpenResult::kFailed;
    }
    sqlite3_busy_timeout(db_, busyMilliseconds);
    // Nothing in a store's schema runs: no trigger fires, no view is read, no function of the
    // schema's own is called, and the file's structure cannot be changed behind SQLite's back.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_progress_handler(db_, kStepsPerProgressCall, Progress, this);
    logFrames_ = 0;
    sqlite3_wal_hook(db_, AfterCommit, this);
    const std::optional<int> version = SchemaVersion();
    if (!version || !OwnSchema()) return OpenResult::kFailed;
    if (mode == Mode::kReadOnly) {
        if (*version > kStoreSchemaVersion) {
            Fail("made by a newer version of marchfield (schema " + std::to_string(*version) + ")");
            return OpenResult::kFailed;
        }
        if (*version != 0 && *version < kStoreSchemaVersion) {
            Fail("schema " + std::to_string(*version) + " is brought up to date by the next run");
            return OpenResult::kFailed;
        }
        version_ = *version;
        return OpenResult::kOpen;
    }
    // Readers never hold a writer up in write-ahead logging, and NORMAL keeps each commit short
    // while a crash still loses no committed row. The log and its shared memory stay beside the
    // store between runs, emptied when the last door folds the log in: made and removed by every
    // run, they would cost each door more than its own rows.
    // A store of this version is in write-ahead logging since it was made.
    if (*version < kStoreSchemaVersion && !Execute("PRAGMA journal_mode = WAL")) {
        return OpenResult::kFailed;
    }
    if (!Execute("PRAGMA synchronous = NORMAL; PRAGMA journal_size_limit = 0")) {
        return OpenResult::kFailed;
    }
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    if (!Migrate(*version)) return OpenResult::kFailed;
    version_ = kStoreSchemaVersion;
    return OpenResult::kOpen;
}

bool Store::OwnSchema() {
    Statement select(db_, "SELECT type, name FROM sqlite_schema");
    if (!select.Prepared()) return Fail(sqlite3_errmsg(db_));
    int result;
    while ((result = select.Step()) == SQLITE_ROW) {
        const std::string type = select.Bytes(0);
        const std::string name = select.Bytes(1);
        bool own = false;
        for (const SchemaEntry& entry : kOwnSchema) {
            own = own || (type == entry.type && name == entry.name);
        }
        // The league's tables share the file, every one named league_ (and SQLite's own index of
        // a UNIQUE column of theirs).
        own =
            own || ((type == "table" || type == "index") &&
                    (name.starts_with("league_") || name.starts_with("sqlite_autoindex_league_")));
        if (!own) {
            return Fail("holds " + std::string(type == "index" ? "an " : "a ") + type + " '" +
                        name + "' that marchfield did not make; it is left as it is");
        }
    }
    if (result != SQLITE_DONE) return Fail(sqlite3_errmsg(db_));
    return true;
}

std::optional<int> Store::SchemaVersion() {
    Statement statement(db_, "PRAGMA user_version");
    if (!statement.Prepared() || statement.Step() != SQLITE_ROW) {
        Fail(sqlite3_errmsg(db_));
        return std::nullopt;
    }
    return static_cast<int>(statement.Integer(0));
}

bool Store::Migrate(int opened) {
    if (opened == kStoreSchemaVersion) return true;
    std::optional<int> version;
    if (!Execute("BEGIN IMMEDIATE")) return false;
    // Another door may have brought it up to date while this one waited for the lock.
    version = SchemaVersion();
    bool good = version.has_value();
    if (good && *version > kStoreSchemaVersion) {
        good =
            Fail("made by a newer version of marchfield (schema " + std::to_string(*version) + ")");
    }
    if (good && *version < 1) good = Execute(kCreateVersion1);
    if (good && *version < 2) good = MigrateToVersion2();
    if (good && *version < 3) good = Execute(kCreateVersion3);
    if (good && *version < 4) good = Execute(kMigrateToVersion4);
    // Each caller's best is drawn anew by every version: a new version may rank by a new rule.
    if (good && *version < kStoreSchemaVersion) good = RebuildBest();
    if (good && *version < kStoreSchemaVersion) {
        const std::string stamp = "PRAGMA user_version = " + std::to_string(kStoreSchemaVersion);
        good = Execute(stamp.c_str());
    }
    if (!good) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return Execute("COMMIT");
}
// Version 2 tells callers apart by a key kept beside the name, so the hall of fame groups them
// without folding every name on every read.
bool Store::MigrateToVersion2() {
    if (!Execute("ALTER TABLE runs ADD COLUMN caller_key BLOB NOT NULL DEFAULT x''")) return false;
    std::vector<std::pair<std::int64_t, std::string>> callers;
    {
        Statement select(db_, "SELECT id, caller FROM runs");
        if (!select.Prepared()) return Fail(sqlite3_errmsg(db_));
        while (select.Step() == SQLITE_ROW)
            callers.emplace_back(select.Integer(0), select.Bytes(1));
    }
    Statement update(db_, "UPDATE runs SET caller_key = ?1 WHERE id = ?2");
    if (!update.Prepared()) return Fail(sqlite3_errmsg(db_));
    for (const auto& [id, caller] : callers) {
        update.BindBytes(1, CallerKey(caller));
        update.Bind(2, id);
        if (update.Step() != SQLITE_DONE) return Fail(sqlite3_errmsg(db_));
        update.Reset();
    }
    return Execute(
        "CREATE INDEX runs_by_caller ON runs (caller_key, ending);"
        "CREATE INDEX runs_by_start ON runs (started_at);"
        "PRAGMA user_version = 2;");
}

std::optional<std::int64_t> Store::InsertRun(const RunRow& row) {
    work_ = 0;
    std::optional<std::int64_t> id;
    const auto insert = [&] {
        id = InsertRow(row);
        return id.has_value() && (!row.ended || NoteFinished(*id, row));
    };
    const bool good =
        FinishedCampaign(row.outcome.ending) && row.ended && sqlite3_get_autocommit(db_) != 0
            ? UnderWriteLock(insert)
            : insert();
    if (!good) return std::nullopt;
    return id;
}

std::optional<std::int64_t> Store::InsertRow(const RunRow& row) {
    Statement insert(db_,
                     "INSERT INTO runs (started, started_at, node, caller, city, drop_file, line,"
                     " caller_key, ended, ended_at, ending, error_number, error_place,"
                     " battles_won, battles_lost, door_pid, door_started, door_boot)"
                     " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15,"
                     " ?16, ?17, ?18)");
    if (!insert.Prepared()) {
        Fail(sqlite3_errmsg(db_));
        return std::nullopt;
    }
    insert.BindText(1, row.started);
    insert.Bind(2, row.startedAt);
    insert.BindText(3, row.node);
    insert.BindBytes(4, row.caller);
    insert.BindBytes(5, row.city);
    insert.BindText(6, row.dropFileKind);
    insert.BindText(7, row.lineKind);
    insert.BindBytes(8, CallerKey(row.caller));
    if (row.ended) {
        insert.BindText(9, row.endedText);
        insert.Bind(10, row.endedAt);
        insert.BindText(11, EndingCode(row.outcome.ending));
    } else {
        insert.BindNull(9);
        insert.BindNull(10);
        insert.BindNull(11);
    }
    insert.Bind(12, row.outcome.errorNumber);
    insert.Bind(13, row.outcome.errorPlace);
    insert.Bind(14, row.outcome.battlesWon);
    insert.Bind(15, row.outcome.battlesLost);
    insert.Bind(16, row.door.pid);
    insert.Bind(17, row.door.startTicks);
    insert.BindText(18, row.door.boot);
    if (insert.Step() != SQLITE_DONE) {
        Fail(sqlite3_errmsg(db_));
        return std::nullopt;
    }
    return sqlite3_last_insert_rowid(db_);
}

bool Store::EndRun(std::int64_t id, const RunRow& row) {
    work_ = 0;
    const auto end = [&] {
        Statement update(
            db_,
            "UPDATE runs SET ended = ?1, ended_at = ?2, ending = ?3, error_number = ?4,"
            " error_place = ?5, battles_won = ?6, battles_lost = ?7 WHERE id = ?8");
        if (!update.Prepared()) return Fail(sqlite3_errmsg(db_));
        update.BindText(1, row.endedText);
        update.Bind(2, row.endedAt);
        update.BindText(3, EndingCode(row.outcome.ending));
        update.Bind(4, row.outcome.errorNumber);
        update.Bind(5, row.outcome.errorPlace);
        update.Bind(6, row.outcome.battlesWon);
        update.Bind(7, row.outcome.battlesLost);
        update.Bind(8, id);
        if (update.Step() != SQLITE_DONE) return Fail(sqlite3_errmsg(db_));
        if (sqlite3_changes(db_) != 1) return Fail("the run's row is gone");
        return NoteFinished(id, row);
    };
    return FinishedCampaign(row.outcome.ending) && sqlite3_get_autocommit(db_) != 0
               ? UnderWriteLock(end)
               : end();
}

bool Store::UnderWriteLock(const std::function<bool()>& body) {
    if (!Execute("BEGIN IMMEDIATE")) return false;
    if (!body()) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return Execute("COMMIT");
}

bool Store::InOneRead(const std::function<bool()>& body) {
    const bool ownTransaction = sqlite3_get_autocommit(db_) != 0;
    if (ownTransaction && !Execute("BEGIN")) return false;
    if (!body()) {
        if (ownTransaction) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return !ownTransaction || Execute("COMMIT");
}

int Store::AfterCommit(void* store, sqlite3* db, const char* name, int logFrames) {
    static_cast<Store*>(store)->logFrames_ = logFrames;
    // SQLite's own fold at a thousand pages, kept for the runs that never reach FoldLongLog.
    if (logFrames >= kLogPagesAtMost) {
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    return SQLITE_OK;
}

void Store::FoldLongLog() {
    if (logFrames_ < kLogPagesFolded) return;
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) ==
        SQLITE_OK) {
        logFrames_ = 0;
    }
}

namespace {

// What a caller's best campaign is ranked by, and the row it came from.
struct FameCandidate {
    RunEnding ending = RunEnding::kNotEnded;
    std::int64_t battlesWon = 0, battlesLost = 0, startedAt = 0, id = 0;
    int campaigns = 0;
    int warsWon = 0;
};

// The order of the hall of fame (RanksAbove). The store keeps each caller's best by it (the table
// best): when it changes, kStoreSchemaVersion changes with it, and every store ranks its callers
// anew on its next open for writing.

bool Better(const FameCandidate& a, const FameCandidate& b) {
    return RanksAbove({a.ending, a.battlesWon, a.battlesLost, a.startedAt, a.id},
                      {b.ending, b.battlesWon, b.battlesLost, b.startedAt, b.id});
}

FameCandidate CandidateOf(std::int64_t id, const RunRow& row) {
    FameCandidate candidate;
    candidate.ending = row.outcome.ending;
    candidate.battlesWon = row.outcome.battlesWon;
    candidate.battlesLost = row.outcome.battlesLost;
    candidate.startedAt = row.startedAt;
    candidate.id = id;
    candidate.campaigns = 1;
    candidate.warsWon = row.outcome.ending == RunEnding::kWarWon ? 1 : 0;
    return candidate;
}

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
        return std::hash<std::string_view>{}(key);
    }
};

}  // namespace

// Inside the write that ends the run: the caller's best is kept up to date, and the hall of fame
// has a new generation.
bool Store::NoteFinished(std::int64_t id, const RunRow& row) {
    if (!FinishedCampaign(row.outcome.ending)) return true;
    const std::string key = CallerKey(row.caller);
    const FameCandidate candidate = CandidateOf(id, row);
    Statement current(db_,
                      "SELECT r.ending, r.battles_won, r.battles_lost, r.started_at, r.id"
                      " FROM best b JOIN runs r ON r.id = b.run_id WHERE b.caller_key = ?1");
    if (!current.Prepared()) return Fail(sqlite3_errmsg(db_));
    current.BindBytes(1, key);
    const int found = current.Step();
    if (found != SQLITE_ROW && found != SQLITE_DONE) return Fail(sqlite3_errmsg(db_));
    bool better = true;
    if (found == SQLITE_ROW) {
        FameCandidate held;
        held.ending = EndingOfCode(current.View(0));
        held.battlesWon = current.Integer(1);
        held.battlesLost = current.Integer(2);
        held.startedAt = current.Integer(3);
        held.id = current.Integer(4);
        better = Better(candidate, held);
    }
    Statement keep(
        db_,
        "INSERT INTO best (caller_key, run_id, campaigns, wars_won) VALUES (?1, ?2, 1, ?3)"
        " ON CONFLICT (caller_key) DO UPDATE SET"
        " run_id = CASE WHEN ?4 THEN excluded.run_id ELSE run_id END,"
        " campaigns = campaigns + 1, wars_won = wars_won + excluded.wars_won");
    if (!keep.Prepared()) return Fail(sqlite3_errmsg(db_));
    keep.BindBytes(1, key);
    keep.Bind(2, id);
    keep.Bind(3, candidate.warsWon);
    keep.Bind(4, better ? 1 : 0);
    if (keep.Step() != SQLITE_DONE) return Fail(sqlite3_errmsg(db_));
    return Execute("UPDATE state SET value = value + 1 WHERE name = 'fame'");
}

// Every caller's best drawn from all the runs: once, when a store gets the table or the rule.
bool Store::RebuildBest() {
    if (!Execute("DELETE FROM best")) return false;
    std::vector<std::pair<std::string, FameCandidate>> best;
    {
        Statement select(db_,
                         "SELECT caller_key, ending, battles_won, battles_lost, started_at, id"
                         " FROM runs WHERE ending = 'war won' OR ending = 'war lost'"
                         " OR ending = 'surrendered'");
        if (!select.Prepared()) return Fail(sqlite3_errmsg(db_));
        std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> callers;
        int result;
        while ((result = select.Step()) == SQLITE_ROW) {
            FameCandidate candidate;
            candidate.ending = EndingOfCode(select.View(1));
            candidate.battlesWon = select.Integer(2);
            candidate.battlesLost = select.Integer(3);
            candidate.startedAt = select.Integer(4);
            candidate.id = select.Integer(5);
            candidate.campaigns = 1;
            candidate.warsWon = candidate.ending == RunEnding::kWarWon ? 1 : 0;
            const std::string_view key = select.View(0);
            const auto held = callers.find(key);
            if (held == callers.end()) {
                callers.emplace(std::string(key), best.size());
                best.emplace_back(std::string(key), candidate);
                continue;
            }
            FameCandidate& caller = best[held->second].second;
            candidate.campaigns = caller.campaigns + 1;
            candidate.warsWon += caller.warsWon;
            if (Better(candidate, caller)) {
                caller = candidate;
            } else {
                caller.campaigns = candidate.campaigns;
                caller.warsWon = candidate.warsWon;
            }
        }
        if (result != SQLITE_DONE) return Fail(sqlite3_errmsg(db_));
    }
    Statement insert(db_,
                     "INSERT INTO best (caller_key, run_id, campaigns, wars_won)"
                     " VALUES (?1, ?2, ?3, ?4)");
    if (!insert.Prepared()) return Fail(sqlite3_errmsg(db_));
    for (const auto& [key, candidate] : best) {
        insert.BindBytes(1, key);
        insert.Bind(2, candidate.id);
        insert.Bind(3, candidate.campaigns);
        insert.Bind(4, candidate.warsWon);
        if (insert.Step() != SQLITE_DONE) return Fail(sqlite3_errmsg(db_));
        insert.Reset();
    }
    return true;
}

// One row a caller, whatever the number of runs: each caller's best is kept as runs end. Ranked
// here rather than in the query, by the one order the best are kept by.
std::optional<std::vector<FameEntry>> Store::HallOfFame(int top, std::int64_t* generation) {
    work_ = 0;
    std::vector<FameEntry> entries;
    if (generation != nullptr) *generation = 0;
    if (version_ == 0) return entries;
    // The reads see one state of the store.
    const bool ownTransaction = sqlite3_get_autocommit(db_) != 0;
    if (ownTransaction && !Execute("BEGIN")) return std::nullopt;
    const auto failed = [&]() -> std::optional<std::vector<FameEntry>> {
        Fail(sqlite3_errmsg(db_));
        if (ownTransaction) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return std::nullopt;
    };
    std::vector<FameCandidate> best;
    {
        Statement select(db_,
                         "SELECT r.ending, r.battles_won, r.battles_lost, r.started_at, r.id,"
                         " b.campaigns, b.wars_won, (SELECT value FROM state WHERE name = 'fame')"
                         " FROM best b JOIN runs r ON r.id = b.run_id");
        if (!select.Prepared()) return failed();
        int result;
        while ((result = select.Step()) == SQLITE_ROW) {
            if (generation != nullptr) *generation = select.Integer(7);
            FameCandidate candidate;
            candidate.ending = EndingOfCode(select.View(0));
            candidate.battlesWon = select.Integer(1);
            candidate.battlesLost = select.Integer(2);
            candidate.startedAt = select.Integer(3);
            candidate.id = select.Integer(4);
            candidate.campaigns = static_cast<int>(select.Integer(5));
            candidate.warsWon = static_cast<int>(select.Integer(6));
            best.push_back(candidate);
        }
        if (result != SQLITE_DONE) return failed();
    }
    const std::size_t shown =
        top < 0 ? best.size() : std::min(best.size(), static_cast<std::size_t>(top));
    std::partial_sort(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(shown), best.end(),
                      Better);
    Statement row(db_, "SELECT caller, city, started_at FROM runs WHERE id = ?1");
    if (!row.Prepared()) return failed();
    entries.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        row.Bind(1, best[i].id);
        if (row.Step() != SQLITE_ROW) return failed();
        FameEntry entry;
        entry.caller = row.Bytes(0);
        entry.city = row.Bytes(1);
        entry.date = LocalDate(row.Integer(2));
        entry.best.ending = best[i].ending;
        entry.best.battlesWon = static_cast<int>(best[i].battlesWon);
        entry.best.battlesLost = static_cast<int>(best[i].battlesLost);
        entry.campaigns = best[i].campaigns;
        entries.push_back(std::move(entry));
        row.Reset();
    }
    if (ownTransaction && !Execute("COMMIT")) return std::nullopt;
    return entries;
}

std::optional<FameTotals> Store::Totals() {
    work_ = 0;
    FameTotals totals;
    if (version_ == 0) return totals;
    Statement select(db_,
                     "SELECT coalesce(sum(campaigns), 0), coalesce(sum(wars_won), 0) FROM best");
    if (!select.Prepared() || select.Step() != SQLITE_ROW) {
        Fail(sqlite3_errmsg(db_));
        return std::nullopt;
    }
    totals.campaigns = select.Integer(0);
    totals.warsWon = select.Integer(1);
    return totals;
}

bool Store::PublishIfNewer(const std::string& where, std::int64_t generation,
                           const std::function<bool()>& publish) {
    work_ = 0;
    return UnderWriteLock([&] {
        // The generation is noted only over an older one; the bulletins follow the note.
        Statement note(db_,
                       "INSERT INTO state (name, value) VALUES (?1, ?2)"
                       " ON CONFLICT (name) DO UPDATE SET value = excluded.value"
                       " WHERE value < excluded.value");
        if (!note.Prepared()) return Fail(sqlite3_errmsg(db_));
        note.BindText(1, "bulletins " + where);
        note.Bind(2, generation);
        if (note.Step() != SQLITE_DONE) return Fail(sqlite3_errmsg(db_));
        return sqlite3_changes(db_) == 0 || publish();
    });
}

std::optional<std::vector<RunRow>> Store::LastRuns(int count) {
    work_ = 0;
    std::vector<RunRow> rows;
    if (version_ == 0) return rows;
    const std::string sql =
        std::string("SELECT ") + kRunColumns + " FROM runs ORDER BY id DESC LIMIT ?1";
    Statement select(db_, sql.c_str());
    if (!select.Prepared()) {
        Fail(sqlite3_errmsg(db_));
        return std::nullopt;
    }
    select.Bind(1, count);
    int result;
    while ((result = select.Step()) == SQLITE_ROW) rows.push_back(RowOf(select));
    if (result != SQLITE_DONE) {
        Fail(sqlite3_errmsg(db_));
        return std::nullopt;
    }
    std::reverse(rows.begin(), rows.end());
    return rows;
}

bool Store::BackUpTo(const std::string& target) {
    work_ = 0;
    targetExists_ = false;
    const int made = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR);
    if (made < 0) {
        const int failure = errno;
        targetExists_ = failure == EEXIST;
        return Fail("no backup written to '" + target + "': " +
                    (targetExists_
                         ? std::string("it is there already (a backup goes to a new file)")
                         : std::strerror(failure)));
    }
    ::close(made);
    sqlite3* copy = nullptr;
    bool good = sqlite3_open_v2(target.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                                nullptr) == SQLITE_OK;
    std::string reason;
    if (good) {
        sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db_, "main");
        good = backup != nullptr;
        if (good) {
            // One step copies every page under one read of the store: a consistent copy however
            // many doors write meanwhile (they write to the log, which a reader never waits for).
            const int result = sqlite3_backup_step(backup, -1);
            good = result == SQLITE_DONE;
            if (!good) reason = sqlite3_errstr(result);
            sqlite3_backup_finish(backup);
        }
    }
    if (good && sqlite3_errcode(copy) != SQLITE_OK) good = false;
    if (!good && reason.empty())
        reason = copy != nullptr ? sqlite3_errmsg(copy) : "cannot be opened";
    sqlite3_close(copy);
    if (good) return true;
    ::unlink(target.c_str());
    return Fail("no backup written to '" + target + "': " + reason);
}

namespace {

constexpr const char* kFinished =
    "ending = 'war won' OR ending = 'war lost' OR ending = 'surrendered'";

}  // namespace

std::optional<std::vector<RecentCampaign>> Store::RecentCampaigns(int count) {
    work_ = 0;
    std::vector<RecentCampaign> campaigns;
    if (SchemaVersion().value_or(0) == 0) return campaigns;
    const std::string sql =
        std::string(
            "SELECT caller, ending, battles_won, battles_lost, started_at FROM runs WHERE ") +
        kFinished + " ORDER BY id DESC LIMIT ?1";
    Statement select(db_, sql.c_str());
    if (!select.Prepared()) {
        Fail(sqlite3_errmsg(db_));
        return std::nullopt;
    }
    select.Bind(1, count);
    int result;
    while ((result = select.Step()) == SQLITE_ROW) {
        RecentCampaign campaign;
        campaign.caller = select.Bytes(0);
        campaign.outcome.ending = EndingOfCode(select.View(1));
        campaign.outcome.battlesWon = static_cast<int>(select.Integer(2));
        campaign.outcome.battlesLost = static_cast<int>(select.Integer(3));
        campaign.date = LocalDate(select.Integer(4));
        campaigns.push_back(std::move(campaign));
    }
    if (result != SQLITE_DONE) {
        Fail(sqlite3_errmsg(db_));
        return std::nullopt;
    }
    return campaigns;
}

}  // namespace marchfield
