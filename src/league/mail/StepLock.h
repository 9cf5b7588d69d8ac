// One league step at a time on a board: nodes share the door's folder, and two steps writing the
// same spool and flow files at once would each see half of the other's work. The lock is an
// flock(2) on `league/step.lock`, released by the kernel however the step ends.
#pragma once

#include <string>

namespace marchfield::league {

class StepLock {
  public:
    enum class Result { kTaken, kBusy, kFailed };

    StepLock() = default;
    StepLock(const StepLock&) = delete;
    StepLock& operator=(const StepLock&) = delete;
    ~StepLock();

    // Waits up to `seconds` for a step running on another node to finish.
    Result Take(const std::string& path, int seconds, std::string& failure);

  private:
    int fd_ = -1;
};

}  // namespace marchfield::league
