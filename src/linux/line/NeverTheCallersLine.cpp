/*
 * Matches a device number against two fixed ones, then against whatever terminals the standard
 * descriptors hold.
 */
#include "linux/line/NeverTheCallersLine.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <initializer_list>

namespace marchfield {

namespace {

// The fixed numbers of the controlling-terminal alias and the multiplexer.
constexpr unsigned kTtyAuxMajor = 5;
constexpr unsigned kControllingTerminalMinor = 0;
constexpr unsigned kPtmxMinor = 2;

bool IsTerminalOn(int fd, dev_t device) {
    struct stat node {};
    // A closed descriptor fails fstat and simply doesn't match; isatty rules out character devices
    // such as /dev/null.
    return fstat(fd, &node) == 0 && S_ISCHR(node.st_mode) && node.st_rdev == device &&
           isatty(fd) == 1;
}

}  // namespace

bool IsNeverTheCallersLine(dev_t device) {
    // /dev/tty carries its own number, 5:0, which a descriptor open on /dev/pts/3 would not match
    // below.
    if (device == makedev(kTtyAuxMajor, kControllingTerminalMinor) ||
        device == makedev(kTtyAuxMajor, kPtmxMinor)) {
        return true;
    }
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (IsTerminalOn(fd, device)) return true;
    }
    return false;
}

}  // namespace marchfield
