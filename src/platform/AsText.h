// Outside bytes (a drop file's line, a path a board gave, a name on the command line) on their way
// to standard error, which boards keep in their logs and which may be the sysop's terminal: they
// must not be able to steer that terminal or forge a log line.
#pragma once

#include <string>
#include <string_view>

namespace marchfield {

// Printable ASCII as it is; every other byte as \xNN (lower-case hex), and a backslash doubled so
// that an escape in the text cannot be told from one the bytes were given as.
std::string AsText(std::string_view bytes);

}  // namespace marchfield
