// The one spelling of the sysop's keys, shared by the door and the key decoder: a key is one
// character, or for function, cursor and editing keys code 0 followed by the PC scan code.
#pragma once

#include <string>

namespace marchfield {

namespace scan {
inline constexpr int kBackTab = 15;
inline constexpr int kAltD = 32;
inline constexpr int kF1 = 59;
inline constexpr int kF2 = 60;
inline constexpr int kF6 = 64;
inline constexpr int kF7 = 65;
inline constexpr int kF8 = 66;
inline constexpr int kF10 = 68;
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPageUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPageDown = 81;
inline constexpr int kInsert = 82;
inline constexpr int kDelete = 83;
inline constexpr int kF11 = 133;
inline constexpr int kF12 = 134;
}  // namespace scan

namespace key {
inline std::string Extended(int scanCode) {
    return std::string{'\0', char(scanCode)};
}
inline const std::string kF1 = Extended(scan::kF1);
inline const std::string kF2 = Extended(scan::kF2);
inline const std::string kF7 = Extended(scan::kF7);
inline const std::string kF8 = Extended(scan::kF8);
inline const std::string kF10 = Extended(scan::kF10);
inline const std::string kUp = Extended(scan::kUp);
inline const std::string kDown = Extended(scan::kDown);
inline const std::string kLeft = Extended(scan::kLeft);
inline const std::string kRight = Extended(scan::kRight);
inline const std::string kAltD = Extended(scan::kAltD);
}  // namespace key

}  // namespace marchfield
