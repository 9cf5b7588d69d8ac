#include "linux/RegularFileAppend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace marchfield {

bool AppendToRegularFile(const std::string& path, std::string_view bytes) {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    // Without a reader, a FIFO opened non-blocking for writing fails at once instead of waiting;
    // with one, it is opened, seen not to be a regular file and left alone.
    const int fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat node {};
    bool appended = fstat(fd, &node) == 0 && S_ISREG(node.st_mode);
    while (appended && !bytes.empty()) {
        const ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            appended = false;
        }
    }
    if (close(fd) != 0 && errno != EINTR) appended = false;
    return appended;
}

}  // namespace marchfield
