// Reading the drop files a BBS writes for the door: text lines ended by CR LF or by LF alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace marchfield {

// No BBS writes a drop-file line anywhere near this long; the first this many bytes of a longer
// line are kept and the rest of it is skipped, so a file of junk cannot eat the memory.
inline constexpr std::size_t kLongestDropFileLine = 32767;

// Reads the first `count` lines of the file at `path`, each without its line end. Throws a
// DoorFailure at `position`: 53 when there is no such file, 75 when it is a folder, a device or
// unreadable, 62 when it holds fewer than `count` lines. The file is closed again before this
// returns.
std::vector<std::string> ReadDropFileLines(const std::string& path, std::size_t count,
                                           int position);

// As ReadDropFileLines, but reads at most `most` lines and gives however many the file holds.
std::vector<std::string> ReadDropFileLinesUpTo(const std::string& path, std::size_t most,
                                               int position);

}  // namespace marchfield
