#include "records/StoreRecords.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "records/Bulletins.h"
#include "records/StoreMemory.h"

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

StoreRecords::~StoreRecords() = default;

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

// The admission's row is written as the caller is admitted, then the store is closed and SQLite's
// memory given back, so that an idle door holds nothing of the store while the caller plays.
void StoreRecords::Admitted(const RunFacts& facts) {
    if (admitted_ || rowId_) return;
    admitted_ = true;
    WriteAdmission(facts);
}

void StoreRecords::WriteAdmission(const RunFacts& facts) {
    if (OpenStore(settings_.busyMilliseconds)) {
        rowId_ = store_.InsertRun(RowOf(facts));
        if (!rowId_) failure_ = store_.Failure();
        if (rowId_) store_.FoldLongLog();
        store_.CloseWithoutFolding();
        opened_ = false;
    }
    // Nothing of SQLite's is held now: its memory goes back to the system while the caller plays.
    ReleaseStoreMemory();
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
