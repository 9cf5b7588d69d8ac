// Where in the door a failure happened: the position that ErrorTrap writes into its log line
// beside the error number, so a sysop who reads "ERROR # 53  AT  120  IN Marchfield" knows that
// the launch file was missing. Every place that throws a DoorFailure takes its number from here.
#pragma once

namespace marchfield::place {

// Reading the drop files (53 missing, 62 too few lines, 75 a folder or unreadable).
inline constexpr int kDoorConfigFile = 110;  // "PINEWOOD.CFG"
inline constexpr int kLaunchFile = 120;      // the file the command line names
inline constexpr int kCallerInfoFile = 130;  // the file the launch file's first line names

// Opening the caller's line.
inline constexpr int kLineSpeed = 140;  // a speed text that is no whole number of bits per second
inline constexpr int kLineOpen = 141;   // the device refused: its number comes from the line

}  // namespace marchfield::place
