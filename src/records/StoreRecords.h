// The door's records kept in the SQLite store. The admission's row is written on a thread of its
// own, so the caller never waits for the disk; the end is written when the door is over, retried
// while the store stays locked up to the busy time-out, and then the bulletins are rewritten.
// A store that fails leaves one line for standard error and the run exactly as without records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/Records.h"
#include "records/Store.h"

namespace marchfield {

struct RecordsSettings {
    std::string storePath = "marchfield.db";
    std::string bulletinFolder = ".";
    int top = kDefaultTop;
    int busyMilliseconds = kStoreBusyMilliseconds;
};

class StoreRecords : public Records {
  public:
    // `now` gives seconds since the epoch; the run starts when the records are made.
    explicit StoreRecords(RecordsSettings settings, std::function<std::int64_t()> now = {});
    ~StoreRecords() override;

    void Admitted(const RunFacts& facts) override;
    void Ended(const RunFacts& facts, const RunOutcome& outcome) override;

    // The line for standard error when the records failed (without the program's name); empty
    // when they did not.
    const std::string& Failure() const { return failure_; }

  private:
    bool OpenStore();
    RunRow RowOf(const RunFacts& facts) const;
    void WriteAdmission(const RunFacts& facts);
    bool WriteEnd(const RunFacts& facts, const RunOutcome& outcome);
    bool WriteBulletinsLocked(const RunFacts& facts);

    RecordsSettings settings_;
    std::function<std::int64_t()> now_;
    std::int64_t startedAt_ = 0;
    Store store_;
    bool opened_ = false;
    std::optional<std::int64_t> rowId_;
    std::thread admission_;
    std::string failure_;
};

}  // namespace marchfield
