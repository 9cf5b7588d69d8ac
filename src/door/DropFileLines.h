// Reading the drop files a BBS writes for the door: text lines ended by CR LF or by LF alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace marchfield {

// No BBS writes a drop-file line anywhere near this long; the first this many bytes of a longer
// line are kept and the rest of it is skipped, so a file of junk cannot eat the memory.
inline constexpr std::size_t kLongestDropFileLine = 32767;

// How far a drop file is read for `count` lines: each of them at its longest with its line end,
// and a few MiB of slack for lines cut short. A file of gigabytes without a line end is given up
// there, as a file that ends too soon is, instead of being read to its end.
constexpr std::size_t MostDropFileBytes(std::size_t count) {
    return count * (kLongestDropFileLine + 2) + (std::size_t{4} << 20);
}

// Reads the first `count` lines of the file at `path`, each without its line end. Throws a
// DoorFailure at `position`: 53 when there is no such file, 75 when it is a folder, a device or
// unreadable, 62 when it holds fewer than `count` lines in its first MostDropFileBytes. The file is
// closed again before this returns.
std::vector<std::string> ReadDropFileLines(const std::string& path, std::size_t count,
                                           int position);

// As ReadDropFileLines, but reads at most `most` lines and gives however many the file holds in
// its first MostDropFileBytes(most).
std::vector<std::string> ReadDropFileLinesUpTo(const std::string& path, std::size_t most,
                                               int position);

}  // namespace marchfield
