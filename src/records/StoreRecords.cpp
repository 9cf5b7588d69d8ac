#include "records/StoreRecords.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <ctime>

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
}

StoreRecords::~StoreRecords() {
    if (admission_.joinable()) admission_.join();
}

bool StoreRecords::OpenStore() {
    if (opened_) return true;
    opened_ = store_.Open(settings_.storePath, Store::Mode::kWrite, settings_.busyMilliseconds) ==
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
    return row;
}

void StoreRecords::Admitted(const RunFacts& facts) {
    if (admission_.joinable() || rowId_) return;
    // The door's signals are its own thread's business: the records' thread takes none of them.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    admission_ = std::thread([this, facts] { WriteAdmission(facts); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void StoreRecords::WriteAdmission(const RunFacts& facts) {
    if (!OpenStore()) return;
    rowId_ = store_.InsertRun(RowOf(facts));
    if (!rowId_) {
        failure_ = store_.Failure();
        return;
    }
    store_.FoldLongLog();
}

bool StoreRecords::WriteEnd(const RunFacts& facts, const RunOutcome& outcome) {
    if (!OpenStore()) return false;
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

// Under the store's write lock, so that of doors ending together the last to write its bulletins
// is the one that read every row before them.
bool StoreRecords::WriteBulletinsLocked(const RunFacts& facts) {
    std::string bulletinFailure;
    const bool written = store_.UnderWriteLock([&] {
        BulletinPage page;
        page.boardName = facts.boardName;
        if (!ReadBulletinPage(store_, settings_.top, now_(), page)) return false;
        return WriteBulletins(settings_.bulletinFolder, page, bulletinFailure);
    });
    if (!written) failure_ = bulletinFailure.empty() ? store_.Failure() : bulletinFailure;
    return written;
}

void StoreRecords::Ended(const RunFacts& facts, const RunOutcome& outcome) {
    if (admission_.joinable()) admission_.join();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.busyMilliseconds);
    bool written = false;
    for (;;) {
        written = WriteEnd(facts, outcome);
        if (written || !store_.Busy() || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!written) return;
    // The row is in: whatever went wrong on the way is mended.
    failure_.clear();
    if (FinishedCampaign(outcome.ending)) WriteBulletinsLocked(facts);
}

}  // namespace marchfield
