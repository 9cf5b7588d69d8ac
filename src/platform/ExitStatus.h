// The door's exit statuses: the BSD sysexits numbers, so that a board's script or a sysop's cron
// line can tell a usage error from a missing file or a busy store without reading the message.
#pragma once

#include "platform/ErrorNumbers.h"

namespace marchfield::status {
inline constexpr int kOk = 0;
inline constexpr int kUsage = 64;         // the command line is wrong
inline constexpr int kDataError = 65;     // a drop file too short or that makes no sense
inline constexpr int kNoInput = 66;       // a file or device that is not there
inline constexpr int kUnavailable = 69;   // a line or a door that cannot be had
inline constexpr int kSoftware = 70;      // any other failure
inline constexpr int kCannotCreate = 73;  // an output file that cannot be made (one is there)
inline constexpr int kIoError = 74;       // a file or device that cannot be read or written
inline constexpr int kTryAgain = 75;      // busy now (the store, a node, the seat): try again later
inline constexpr int kNoPermission = 77;  // another user's door or file
inline constexpr int kConfig = 78;        // a configuration file with a bad line

// The status of a run that ended on a fatal error of this number.
constexpr int OfError(int errorNumber) {
    switch (errorNumber) {
        case error::kFileNotFound:
            return kNoInput;
        case error::kInputPastEnd:
            return kDataError;
        case error::kDeviceUnavailable:
            return kUnavailable;
        case error::kPathAccess:
            return kIoError;
        default:
            return kSoftware;
    }
}
}  // namespace marchfield::status
