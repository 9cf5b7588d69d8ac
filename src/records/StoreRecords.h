// The door's records kept in the SQLite store. The admission's row is written as the caller is
// admitted, in one short commit that waits for no disk (the log is made durable when it is
// folded); the store is then closed and SQLite's memory given back, so the door holds nothing of
// the store while the caller plays. The end is written when the door is over (the caller is gone
// by then, so it waits as long as a busy board needs), and then the bulletins are rendered without
// holding the store and put in place only when no later door's are already there. A store that
// fails leaves one line for standard error and the run exactly as without records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Records.h"
#include "records/Store.h"

namespace marchfield {

// How long the end's write waits for other doors' writes before it gives up with its line.
inline constexpr int kEndWaitMilliseconds = 30000;

struct RecordsSettings {
    std::string storePath = "marchfield.db";
    std::string bulletinFolder = ".";
    int top = kDefaultTop;
    int busyMilliseconds = kStoreBusyMilliseconds;
    int endWaitMilliseconds = kEndWaitMilliseconds;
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
    bool OpenStore(int busyMilliseconds);
    RunRow RowOf(const RunFacts& facts) const;
    void WriteAdmission(const RunFacts& facts);
    bool WriteEnd(const RunFacts& facts, const RunOutcome& outcome);
    bool WriteBulletins(const RunFacts& facts);

    RecordsSettings settings_;
    std::function<std::int64_t()> now_;
    std::int64_t startedAt_ = 0;
    DoorProcess door_;
    Store store_;
    bool opened_ = false;
    std::optional<std::int64_t> rowId_;
    bool admitted_ = false;
    std::string failure_;
};

}  // namespace marchfield
