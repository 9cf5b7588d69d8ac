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
}  // namespace marchfield::error
