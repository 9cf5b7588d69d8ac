// Run-time error numbers, the classic ones so that a sysop can look them up. The platform reports
// failures with them; the door's error trap logs them.
#pragma once

namespace marchfield::error {
inline constexpr int kInternal = 51;  // any other failure the door meets
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIo = 57;  // serial-device error: passed over
inline constexpr int kInputPastEnd = 62;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPathAccess = 75;
// No error: the line was never opened because the sysop gave up waiting for a caller (a key, or a
// signal to end). The door ends at once with status 0, logging and drawing nothing.
inline constexpr int kSysopGaveUp = -1;
}  // namespace marchfield::error
