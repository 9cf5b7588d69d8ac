#include "records/DoorProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <vector>

namespace marchfield {

namespace {

// A small file of /proc, read whole; empty when it cannot be read.
std::string ProcFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return "";
    std::string text;
    char bytes[1024];
    for (;;) {
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || text.size() > 16384) break;
        text.append(bytes, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::string BootId() {
    std::string id = ProcFile("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

struct ProcessStat {
    char state = '?';
    std::int64_t startTicks = 0;
};

// The process's state and start from /proc/PID/stat. Its name, in parentheses, may hold blanks
// and parentheses of its own: the fields are counted from the last ')'.
std::optional<ProcessStat> StatOf(std::int64_t pid) {
    const std::string text = ProcFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::vector<std::string> after;
    for (std::string field; fields >> field && after.size() < 20;) after.push_back(field);
    // Field 3 is the state, field 22 the start time.
    if (after.size() < 20 || after[0].size() != 1) return std::nullopt;
    ProcessStat stat;
    stat.state = after[0][0];
    try {
        stat.startTicks = std::stoll(after[19]);
    } catch (...) {
        return std::nullopt;
    }
    return stat;
}

}  // namespace

std::optional<DoorProcess> ThisProcess() {
    const std::int64_t pid = ::getpid();
    const std::optional<ProcessStat> stat = StatOf(pid);
    if (!stat) return std::nullopt;
    return DoorProcess{pid, stat->startTicks, BootId()};
}

bool StillRunning(const DoorProcess& process) {
    if (process.pid <= 0 || process.boot.empty() || process.boot != BootId()) return false;
    const std::optional<ProcessStat> stat = StatOf(process.pid);
    return stat && stat->startTicks == process.startTicks && stat->state != 'Z' &&
           stat->state != 'X' && stat->state != 'x';
}

}  // namespace marchfield
