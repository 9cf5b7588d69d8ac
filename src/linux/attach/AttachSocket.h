// The attach socket's name and the few lines the door and an attaching terminal say to each other.
// The door listens on marchfield-NODE.sock in its folder; an attaching client connects, reads one
// greeting line, and from then on sends the terminal's raw key bytes while the door sends what
// its console shows, rendered for that terminal.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace marchfield {

// The greeting the door sends on every connection it accepts, one line each.
inline constexpr std::string_view kAttachWelcome = "marchfield attach ok\n";
inline constexpr std::string_view kAttachBusy = "marchfield attach busy\n";
inline constexpr std::string_view kAttachRefused = "marchfield attach refused\n";
// A greeting is never longer than this; a peer that says more before its line end is not a door.
inline constexpr std::size_t kLongestGreeting = 64;

// The attaching terminal's size goes to the door inside the key bytes, in the form of xterm's
// size report: ESC [ 8 ; rows ; columns t. No key sends it.
std::string SizeReport(int rows, int columns);
// `bytes` without the whole size reports in it; the last report's size, when there is one, in
// `rows` and `columns` (left as they are otherwise). A size beyond 1 to 9999 is no report.
std::string TakeSizeReports(std::string_view bytes, int& rows, int& columns);

// A node fit for a file name: 1 to 16 letters, digits, '-' or '_'. Anything else (a drop file's
// path separators, dots, blanks) must not steer where the socket is made.
bool IsAttachNodeName(std::string_view node);

// "marchfield-NODE.sock".
std::string AttachSocketName(std::string_view node);
// The socket's path in `folder` ("" or "." is the working folder).
std::string AttachSocketPath(const std::string& folder, std::string_view node);
// The node of a file name made by AttachSocketName; empty when the name is not one.
std::string AttachNodeOfName(std::string_view fileName);

// The longest path a Unix socket address holds.
std::size_t LongestSocketPath();

// The folder a socket path is in: "." for a bare name.
std::string FolderOf(const std::string& path);
// A folder as the sysop knows it: the working folder by its full path.
std::string FolderName(const std::string& folder);
// A user by name and number, "nobody (65534)"; the number alone when the system has no name.
std::string UserName(uid_t uid);
// Why users other than `uid` (root aside) could take a socket's place in `folder`: its owner is
// another user, or its group or everyone may write to it and it has no sticky bit. Empty when
// nobody else can, or when the folder cannot be looked at (making the socket then says why).
std::string FolderOpenToOthers(const std::string& folder, uid_t uid);

}  // namespace marchfield
