// The drop files of today's boards, each mapped onto the door's 30 caller-information lines:
// CALLINFO.BBS as WILDCAT!, WWIV and Synchronet write it, DOOR32.SYS, and DOOR.SYS. Pure but
// for DropFileKindOf: the lines come in as read, the caller's lines go out.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "door/CommandLine.h"

namespace marchfield {

// The most lines any kind is read to; a longer file is read no further.
inline constexpr std::size_t kMostDropFileLines = 64;

struct CallerDropFile {
    std::array<std::string, 30> callerInfo;
    // The socket the file names (DOOR32.SYS line 2 when it is a number of 3 or more), else -1.
    int socket = -1;
    // Whether line 29 may be opened as the caller's device: not a board's fixed COM1, not a bare
    // digit, not a port that is only there to be shown.
    bool portUsable = true;
    // The board's node as the file names it (CALLINFO.BBS line 35, DOOR32.SYS line 11, DOOR.SYS
    // line 4), blanks trimmed; empty when it names none.
    std::string node;
    // The caller's rate in bits per second as the file gives it (DOOR32.SYS line 3, DOOR.SYS
    // line 2, a caller-information file's line 31): digits only, at most 7 of them; empty when it
    // gives none.
    std::string speed;
};

// The kind of a drop file found from its lines; kFromContent when they fit no kind.
DropFileKind KindOfDropFile(const std::vector<std::string>& lines);

// Maps the lines of a drop file of `kind` (never kFromContent). Throws DoorFailure 62 at
// `position` when the file is too short for its kind or its lines make no sense for it.
// `callerHandedOver` (a caller on the standard streams or a socket outside the file, or a line
// option) tells a DOOR32.SYS of a local logon from one whose board writes comm type 0 for all.
CallerDropFile MapDropFile(DropFileKind kind, const std::vector<std::string>& lines,
                           bool callerHandedOver, int position);

// The kind of the drop file the command line names: the kind its name gives, else the kind its
// lines show, read from the file. kFromContent when it names none, or the file cannot be read or
// fits no kind: the door reports that when it reads the file for the caller.
DropFileKind DropFileKindOf(const CommandLineOptions& options);

}  // namespace marchfield
