#include "records/StoreRecords.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "records/Bulletins.h"

namespace marchfield {

namespace {

std::int64_t SystemSeconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

StoreRecords::StoreRecords(RecordsSettings settings, std::function<std::int64_t()> now)
    : settings_(std::move(settings)), now_(now ? std::move(now) : SystemSeconds) {
    startedAt_ = now_();
    door_ = ThisProcess().value_or(DoorProcess{});
}

StoreRecords::~StoreRecords() {
    TakeAdmission();
}

bool StoreRecords::OpenStore(int busyMilliseconds) {
    if (opened_) return true;
    opened_ = store_.Open(settings_.storePath, Store::Mode::kWrite, busyMilliseconds) ==
              Store::OpenResult::kOpen;
    if (!opened_) {
        failure_ = store_.Failure();
        store_.Close();
    }
    return opened_;
}

RunRow StoreRecords::RowOf(const RunFacts& facts) const {
    RunRow row;
    row.startedAt = startedAt_;
    row.started = LocalTimestamp(startedAt_);
    row.node = facts.node;
    row.caller = facts.caller;
    row.city = facts.city;
    row.dropFileKind = facts.dropFileKind;
    row.lineKind = facts.lineKind;
    row.door = door_;
    return row;
}

// The admission's row is written by a child process of the door's own: the caller never waits for
// the disk, and the door holds nothing of SQLite's (no heap, no code, no thread) while the caller
// plays. The child says the row's id, or why there is none, on a pipe the end reads.
void StoreRecords::Admitted(const RunFacts& facts) {
    if (admission_ > 0 || rowId_) return;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) return;  // the end then makes the row itself
    // The door's signals are its own business: the child takes none of them.
    sigset_t all, before;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &before);
    const pid_t child = ::fork();
    if (child == 0) {
        // The writer is the child's own child, which the door never waits for: the door keeps no
        // child of the records' among its own (a sysop's shell is the only one it has).
        if (::fork() != 0) ::_exit(0);
        // Nothing of the door's stays open here (the caller's line least of all): its standard
        // streams are the null device and only the pipe is kept, as descriptor 3.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
        ::dup2(ends[1], 3);
        ::close_range(4, ~0U, 0);
        WriteAdmission(facts);
        const std::string said = rowId_ ? "id " + std::to_string(*rowId_) : "failed " + failure_;
        std::size_t written = 0;
        while (written < said.size()) {
            const ssize_t n = ::write(3, said.data() + written, said.size() - written);
            if (n <= 0 && errno != EINTR) break;
            if (n > 0) written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    admission_ = child;
    admissionPipe_ = settings_.keepDescriptor ? settings_.keepDescriptor(ends[0]) : ends[0];
}

void StoreRecords::WriteAdmission(const RunFacts& facts) {
    if (!OpenStore(settings_.busyMilliseconds)) return;
    rowId_ = store_.InsertRun(RowOf(facts));
    if (!rowId_) failure_ = store_.Failure();
    if (rowId_) store_.FoldLongLog();
    store_.CloseWithoutFolding();
    opened_ = false;
}

// What the admission's writer said, once it has said all (it ends within the store's busy
// time-out).
void StoreRecords::TakeAdmission() {
    if (admission_ <= 0) return;
    std::string said;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(admissionPipe_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(admissionPipe_);
    admissionPipe_ = -1;
    admission_ = -1;
    if (said.rfind("id ", 0) == 0) {
        rowId_ = std::stoll(said.substr(3));
    } else if (said.rfind("failed ", 0) == 0) {
        failure_ = said.substr(7);
    }
}

bool StoreRecords::WriteEnd(const RunFacts& facts, const RunOutcome& outcome) {
    RunRow row = RowOf(facts);
    row.ended = true;
    row.endedAt = now_();
    row.endedText = LocalTimestamp(row.endedAt);
    row.outcome = outcome;
    if (rowId_) {
        if (!store_.EndRun(*rowId_, row)) {
            failure_ = store_.Failure();
            return false;
        }
        return true;
    }
    // No row yet: a caller never admitted, or an admission the store could not take then.
    rowId_ = store_.InsertRun(row);
    if (!rowId_) failure_ = store_.Failure();
    return rowId_.has_value();
}

// Drawn from the hall of fame as it stands, without holding the store; put in place under the
// write lock only when no door that ended later has put its own there already.
bool StoreRecords::WriteBulletins(const RunFacts& facts) {
    std::int64_t generation = 0;
    BulletinPage page;
    page.boardName = facts.boardName;
    if (!ReadBulletinPage(store_, settings_.top, now_(), page, &generation)) {
        failure_ = store_.Failure();
        return false;
    }
    std::string bulletinFailure;
    PreparedBulletins prepared;
    if (!PrepareBulletins(settings_.bulletinFolder, page, prepared, bulletinFailure)) {
        failure_ = bulletinFailure;
        return false;
    }
    char* folder = ::realpath(settings_.bulletinFolder.c_str(), nullptr);
    const std::string where = folder != nullptr ? folder : settings_.bulletinFolder;
    std::free(folder);
    const bool published = store_.PublishIfNewer(
        where, generation, [&] { return PutBulletinsInPlace(prepared, bulletinFailure); });
    if (!published) failure_ = bulletinFailure.empty() ? store_.Failure() : bulletinFailure;
    return published;
}

namespace {

// What changes whenever another door commits to the store: its file and its log.
std::string CommitMark(const std::string& path) {
    std::string mark;
    for (const char* suffix : {"", "-wal"}) {
        struct stat found {};
        if (::stat((path + suffix).c_str(), &found) != 0) continue;
        mark += std::to_string(found.st_size) + ":" + std::to_string(found.st_mtim.tv_sec) + "." +
                std::to_string(found.st_mtim.tv_nsec) + " ";
    }
    return mark;
}

}  // namespace

void StoreRecords::Ended(const RunFacts& facts, const RunOutcome& outcome) {
    TakeAdmission();
    // The caller is gone: the end waits for a busy board's other doors as long as they keep
    // ending (up to endWaitMilliseconds), but no longer than the busy time-out for a store that
    // something holds without writing.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(settings_.endWaitMilliseconds);
    bool written = false;
    for (;;) {
        const std::string before = CommitMark(settings_.storePath);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int wait = static_cast<int>(std::clamp<std::int64_t>(
            left.count(), 0, static_cast<std::int64_t>(settings_.busyMilliseconds)));
        if (OpenStore(wait)) {
            store_.SetBusyMilliseconds(wait);
            written = WriteEnd(facts, outcome);
        }
        if (written || !store_.Busy() || std::chrono::steady_clock::now() >= deadline) break;
        if (CommitMark(settings_.storePath) == before) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (written) {
        // The row is in: whatever went wrong on the way is mended.
        failure_.clear();
        store_.SetBusyMilliseconds(settings_.busyMilliseconds);
        if (FinishedCampaign(outcome.ending)) WriteBulletins(facts);
    }
    // The last door to close the store folds the log into the file, now that the caller's line
    // is closed.
    store_.Close();
    opened_ = false;
}

}  // namespace marchfield
