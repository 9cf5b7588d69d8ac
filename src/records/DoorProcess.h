// Which process a run's door is, told apart from any later process given the same number: its
// process id, the moment it started (in the kernel's clock ticks since boot, from /proc) and the
// boot it started in. --log shows a run whose door is still that process as playing now, and
// only a run whose door is gone as "did not end".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace marchfield {

struct DoorProcess {
    std::int64_t pid = 0;  // 0 when unknown (a store's older rows)
    std::int64_t startTicks = 0;
    std::string boot;  // the kernel's boot id
};

// This process, or nullopt when /proc cannot say.
std::optional<DoorProcess> ThisProcess();

// The process is still alive: a process of that number is running (not a zombie), started at
// that very tick of the same boot.
bool StillRunning(const DoorProcess& process);

}  // namespace marchfield
