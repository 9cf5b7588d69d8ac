/*
 * Opens the store read-only, has it copy itself to `target`, and turns a failure of either step
 * into one line on `err` and an exit status.
 */
#include "records/StoreBackup.h"

#include "platform/ExitStatus.h"
#include "platform/Records.h"
#include "records/Store.h"

namespace marchfield {

int BackUpStore(const std::string& storePath, const std::string& target, std::FILE* err) {
    Store store;
    const Store::OpenResult opened =
        store.Open(storePath, Store::Mode::kReadOnly, kStoreBusyMilliseconds);
    if (opened == Store::OpenResult::kOpen && store.BackUpTo(target)) return status::kOk;
    std::fprintf(err, "marchfield: %s\n", store.Failure().c_str());
    std::fflush(err);
    // The first match decides: a missing store outranks an existing target, which outranks a busy
    // store.
    if (opened == Store::OpenResult::kMissing) return status::kNoInput;
    if (store.TargetExists()) return status::kCannotCreate;
    return store.Busy() ? status::kTryAgain : status::kIoError;
}

}  // namespace marchfield
