// Appending a line to a log file by its name, as the error log is written: only ever to a regular
// file, and never waiting. A FIFO (or a link to one) would hold the door in open() until some
// reader came; a device would take the line somewhere no log belongs.
#pragma once

#include <string>
#include <string_view>

namespace marchfield {

// Appends `bytes` to the regular file at `path`, creating it when there is none. False when the
// path names anything else, or the file cannot be opened or written whole.
bool AppendToRegularFile(const std::string& path, std::string_view bytes);

}  // namespace marchfield
