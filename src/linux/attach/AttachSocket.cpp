/*
 * Holds the helpers around an attach socket: turning a node name into a socket path and back,
 * carrying the terminal's size inside the key bytes, and judging whether the socket's folder can
 * be trusted to keep the socket in place. The functions keep no state of their own; each answers
 * from its arguments and, for folders and users, from the file system and the user and group
 * databases. AttachServer::Listen goes through them in order: it checks the path against
 * LongestSocketPath, then passes FolderOf's result to FolderOpenToOthers, where an empty string
 * means no objection and any other is the reason to refuse.
 */
#include "linux/attach/AttachSocket.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace marchfield {

namespace {

constexpr std::string_view kPrefix = "marchfield-";
constexpr std::string_view kSuffix = ".sock";
constexpr std::size_t kLongestNode = 16;

bool IsNodeCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_';
}

}  // namespace

// SizeReport(24, 80) gives ESC [8;24;80t, the form TakeSizeReports takes out again; it reads back
// only sizes from 1 to 9999.
std::string SizeReport(int rows, int columns) {
    return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

namespace {

constexpr std::string_view kSizeReportStart = "\x1b[8;";
constexpr int kLargestSize = 9999;

// A number of 1 to 4 digits at `at`, moved past; -1 when there is none.
int ReadSize(std::string_view text, std::size_t& at) {
    int value = 0;
    std::size_t digits = 0;
    // Stopping after five digits keeps the value at 99999 or less, so it cannot overflow; 12345 is
    // read whole and then turned down as above kLargestSize.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 5) {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++digits;
    }
    return digits == 0 || value < 1 || value > kLargestSize ? -1 : value;
}

}  // namespace

// Returns the bytes without their size reports. From "a", ESC [8;24;80t, "b" it returns "ab" and
// sets rows to 24 and columns to 80. With several reports the last one wins; with none, rows and
// columns keep the values the caller gave them.
std::string TakeSizeReports(std::string_view bytes, int& rows, int& columns) {
    std::string keys;
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = bytes.find(kSizeReportStart, from);
        if (start == std::string_view::npos) break;
        std::size_t at = start + kSizeReportStart.size();
        const int reportedRows = ReadSize(bytes, at);
        const bool separated = at < bytes.size() && bytes[at] == ';';
        if (separated) ++at;
        const int reportedColumns = separated ? ReadSize(bytes, at) : -1;
        if (reportedRows > 0 && reportedColumns > 0 && at < bytes.size() && bytes[at] == 't') {
            keys.append(bytes.substr(from, start - from));
            rows = reportedRows;
            columns = reportedColumns;
            from = at + 1;
        } else {
            // Only the ESC is passed on as a key before the search resumes at the next byte, so a
            // whole report that begins inside a malformed one is still found, and the loop always
            // moves forward.
            keys.append(bytes.substr(from, start + 1 - from));
            from = start + 1;
        }
    }
    keys.append(bytes.substr(from));
    return keys;
}

// Neither '/' nor '.' is accepted, so a name that passes cannot add a folder step to the socket
// path.
bool IsAttachNodeName(std::string_view node) {
    if (node.empty() || node.size() > kLongestNode) return false;
    for (char c : node) {
        if (!IsNodeCharacter(c)) return false;
    }
    return true;
}

std::string AttachSocketName(std::string_view node) {
    std::string name(kPrefix);
    name += node;
    name += kSuffix;
    return name;
}

// The node is not checked here; callers need IsAttachNodeName for that. For the working folder the
// path stays a bare file name, which FolderOf maps back to ".".
std::string AttachSocketPath(const std::string& folder, std::string_view node) {
    if (folder.empty() || folder == ".") return AttachSocketName(node);
    std::string path = folder;
    if (path.back() != '/') path += '/';
    return path + AttachSocketName(node);
}

std::string AttachNodeOfName(std::string_view fileName) {
    // The prefix is 11 characters and the suffix 5, so a name needs at least 17:
    // "marchfield-2.sock" gives "2". This also keeps the subtraction below from wrapping.
    if (fileName.size() <= kPrefix.size() + kSuffix.size()) return "";
    if (!fileName.starts_with(kPrefix) || !fileName.ends_with(kSuffix)) return "";
    const std::string_view node =
        fileName.substr(kPrefix.size(), fileName.size() - kPrefix.size() - kSuffix.size());
    return IsAttachNodeName(node) ? std::string(node) : "";
}

// Listen must compare with this before SocketAddress, whose memcpy into sun_path has no bound of
// its own.
std::size_t LongestSocketPath() {
    // The address holds the path and its terminating zero.
    return sizeof(sockaddr_un::sun_path) - 1;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For a file directly under the root, the substring below would be empty rather than "/".
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string FolderName(const std::string& folder) {
    if (!folder.empty() && folder != ".") return folder;
    char path[4096];
    return getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string(".");
}

namespace {

// Runs one of the reentrant look-ups with a buffer that grows until the entry fits; the entry's
// strings live in `buffer`.
template <typename Entry, typename LookUp>
bool LookUpEntry(Entry& entry, std::vector<char>& buffer, LookUp lookUp) {
    buffer.resize(1024);
    for (;;) {
        Entry* found = nullptr;
        const int error = lookUp(&entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles from 1024 bytes up to 1 MiB; an entry that does not fit even then
        // counts as not found.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // The look-ups report a missing entry as success with a null result, so both have to be
        // tested.
        if (error != 0 || found == nullptr) return false;
        return true;
    }
}

// A user who is neither `uid` nor root among the members of group `gid`, by name; empty when
// there is none. A member the system cannot name counts as such a user.
std::string OtherMember(gid_t gid, uid_t uid) {
    group entry{};
    std::vector<char> buffer;
    std::vector<std::string> members;
    if (LookUpEntry(entry, buffer, [&](group* e, char* b, std::size_t n, group** f) {
            return getgrgid_r(gid, e, b, n, f);
        })) {
        for (char** member = entry.gr_mem; *member != nullptr; ++member) members.push_back(*member);
    }
    for (const std::string& member : members) {
        passwd user{};
        std::vector<char> userBuffer;
        const bool known =
            LookUpEntry(user, userBuffer, [&](passwd* e, char* b, std::size_t n, passwd** f) {
                return getpwnam_r(member.c_str(), e, b, n, f);
            });
        if (!known || (user.pw_uid != uid && user.pw_uid != 0)) return member;
    }
    // Users whose own group it is are its members too, without being listed.
    std::string other;
    // getpwent walks one position shared by the whole process, hence the rewind first. The name is
    // copied into `other` before endpwent, which the early break still reaches.
    setpwent();
    while (const passwd* user = getpwent()) {
        if (user->pw_gid == gid && user->pw_uid != uid && user->pw_uid != 0) {
            other = user->pw_name;
            break;
        }
    }
    endpwent();
    return other;
}

std::string GroupName(gid_t gid) {
    group entry{};
    std::vector<char> buffer;
    if (LookUpEntry(entry, buffer, [&](group* e, char* b, std::size_t n, group** f) {
            return getgrgid_r(gid, e, b, n, f);
        })) {
        return entry.gr_name;
    }
    return std::to_string(gid);
}

}  // namespace

std::string UserName(uid_t uid) {
    passwd entry{};
    std::vector<char> buffer;
    if (LookUpEntry(entry, buffer, [&](passwd* e, char* b, std::size_t n, passwd** f) {
            return getpwuid_r(uid, e, b, n, f);
        })) {
        return std::string(entry.pw_name) + " (" + std::to_string(uid) + ")";
    }
    return std::to_string(uid);
}

std::string FolderOpenToOthers(const std::string& folder, uid_t uid) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return "";
    const std::string name = FolderName(folder);
    // The owner may change the folder's mode, and the sticky bit does not stop the owner.
    if (info.st_uid != uid && info.st_uid != 0) {
        return name + " belongs to user " + UserName(info.st_uid) +
               ", who could put another socket in its place";
    }
    // In a sticky folder only a file's owner, the folder's owner or root may remove or rename it.
    // The check above has already limited the folder's owner to `uid` or root, so the write bits
    // no longer matter: a root-owned folder of mode 1777 passes.
    if ((info.st_mode & S_ISVTX) != 0) return "";
    if ((info.st_mode & S_IWOTH) != 0) {
        return "every user may write to " + name +
               " and it has no sticky bit, so anyone could put another socket in its place";
    }
    if ((info.st_mode & S_IWGRP) != 0) {
        // Group write alone is no objection: a 0775 folder passes when its group holds nobody but
        // `uid` and root.
        const std::string other = OtherMember(info.st_gid, uid);
        if (!other.empty()) {
            return "group " + GroupName(info.st_gid) + " (" + other +
                   " among its users) may write to " + name +
                   " and it has no sticky bit, so they could put another socket in its place";
        }
    }
    return "";
}

}  // namespace marchfield
