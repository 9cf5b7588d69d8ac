#include "linux/OwnDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace marchfield {

namespace {

// Where /proc cannot be read, the numbers up to here are looked at one by one; above it an open
// descriptor counts as handed over, as it did before anything was noted.
constexpr int kLookedAtWithoutProc = 1024;

bool noted = false;
int notedBelow = 0;
std::vector<int> handedOver;  // sorted

bool IsOpen(int fd) {
    return fd >= 0 && fcntl(fd, F_GETFD) != -1;
}

}  // namespace

void NoteHandedOverDescriptors() {
    handedOver.clear();
    if (DIR* listing = opendir("/proc/self/fd")) {
        const int own = dirfd(listing);
        while (const dirent* entry = readdir(listing)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || fd < 0 || fd > INT_MAX) continue;
            if (fd != own) handedOver.push_back(static_cast<int>(fd));
        }
        closedir(listing);
        notedBelow = INT_MAX;
    } else {
        for (int fd = 0; fd < kLookedAtWithoutProc; ++fd) {
            if (IsOpen(fd)) handedOver.push_back(fd);
        }
        notedBelow = kLookedAtWithoutProc;
    }
    std::sort(handedOver.begin(), handedOver.end());
    noted = true;
    // The flag belongs to the door's descriptor alone: the board's own copies stay as they are.
    for (const int fd : handedOver) {
        const int flags = fd > STDERR_FILENO ? fcntl(fd, F_GETFD) : -1;
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

bool HandedOver(int fd) {
    if (!IsOpen(fd)) return false;
    if (!noted || fd >= notedBelow) return true;
    return std::binary_search(handedOver.begin(), handedOver.end(), fd);
}

int KeepAsOwn(int fd) {
    if (fd < 0 || fd >= kFirstOwnDescriptor) return fd;
    const int saved = errno;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
    if (moved < 0) {
        errno = saved;
        return fd;
    }
    close(fd);
    errno = saved;
    return moved;
}

int OpenAsOwn(const char* path, int flags, int mode) {
    return KeepAsOwn(open(path, flags, static_cast<mode_t>(mode)));
}

}  // namespace marchfield
