/*
 * Checks a store's files in two ways: GuardedOpen, which SQLite calls in place of open once
 * GuardStoreFiles has run, tests a file as it is opened, while UntrustedStore judges the folder
 * and files by path without opening them. SQLite sees only -1 and errno from a refusal, so the
 * reason waits in a per-thread string until TakeStoreFileRefusal takes it. SetStoreFileOpener and
 * RequireOwnStoreFiles set process-wide values that the hook reads as it runs, so they bear on
 * later opens only.
 */
#include "records/StoreFiles.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace marchfield {

namespace {

std::atomic<int (*)(const char*, int, int)> rawOpen{nullptr};
std::atomic<bool> ownFilesOnly{false};
thread_local std::string refusal;

// `::open` is variadic and does not fit the three-argument pointer type, so this wrapper is used
// while rawOpen is null.
int PlainOpen(const char* path, int flags, int mode) {
    return ::open(path, flags, static_cast<mode_t>(mode));
}

std::string NameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return std::string("'") + (slash != nullptr ? slash + 1 : path) + "'";
}

std::string KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "no regular file";
}

// errno is set last, since closing the descriptor or storing the reason may change it.
int Refuse(int fd, const std::string& why, int error) {
    if (fd >= 0) ::close(fd);
    refusal = why;
    errno = error;
    return -1;
}

// Opening never waits (a FIFO would hold the opener until a writer came, and SQLite looks for a
// journal on every read); only a regular file is kept, and then blocks as a file does.
int GuardedOpen(const char* path, int flags, int mode) {
    int (*open)(const char*, int, int) = rawOpen.load();
    if (open == nullptr) open = PlainOpen;
    const int fd = open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            return Refuse(-1, NameOf(path) + " is a symbolic link, not followed", error);
        // Other failures, such as a journal that does not exist, keep their errno and record no
        // reason.
        return -1;
    }
    // The descriptor is examined, not the path, so the file tested is the one SQLite gets even if
    // the name is replaced meanwhile.
    struct stat found {};
    if (::fstat(fd, &found) != 0)
        return Refuse(fd, NameOf(path) + ": " + std::strerror(errno), EIO);
    if (!S_ISREG(found.st_mode)) {
        return Refuse(fd, NameOf(path) + " is " + KindOf(found.st_mode) + ", not a regular file",
                      EACCES);
    }
    // Read, another user's file can leak nothing of the callers'; written, it would.
    if (ownFilesOnly.load() && (flags & O_ACCMODE) != O_RDONLY && found.st_uid != ::geteuid()) {
        return Refuse(fd, NameOf(path) + " belongs to user " + StoreUserName(found.st_uid), EACCES);
    }
    // F_SETFL replaces the status flags as a whole, so they are read first and only O_NONBLOCK is
    // taken out.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        return Refuse(fd, NameOf(path) + ": " + std::strerror(errno), EIO);
    }
    return fd;
}

// Retries with a doubled buffer while the entry does not fit, from 1024 bytes up to 1 MiB (ten
// doublings), then gives up. The entry's strings point into `buffer`, so the caller must keep it
// alive and unchanged while reading them. No such entry and a failed look-up both give false.
template <typename Entry, typename LookUp>
bool LookUpEntry(Entry& entry, std::vector<char>& buffer, LookUp lookUp) {
    buffer.resize(1024);
    for (;;) {
        Entry* found = nullptr;
        const int error = lookUp(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 && found != nullptr;
    }
}

// A user who is neither `uid` nor root and may write where group `gid` may; empty when none.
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
        // A listed name without a user entry counts as another user, so doubt leads to refusal.
        if (!known || (user.pw_uid != uid && user.pw_uid != 0)) return member;
    }
    std::string other;
    // Users whose primary group is `gid` need not be listed in the group's entry, so the user list
    // is walked too.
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

// "marchfield.db" gives ".", "/a.db" gives "/" and "data/a.db" gives "data".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void SetStoreFileOpener(int (*open)(const char* path, int flags, int mode)) {
    rawOpen.store(open);
}

void GuardStoreFiles() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Looking up the default VFS starts SQLite, so UseStoreMemory has to come before this.
        sqlite3_vfs* files = sqlite3_vfs_find(nullptr);
        if (files != nullptr && files->xSetSystemCall != nullptr) {
            files->xSetSystemCall(files, "open",
                                  reinterpret_cast<sqlite3_syscall_ptr>(GuardedOpen));
        }
    });
}

void RequireOwnStoreFiles() {
    ownFilesOnly.store(true);
}

// A later successful open does not clear the reason; only taking it does. It must be asked for on
// the thread that opened the file.
std::string TakeStoreFileRefusal() {
    std::string taken;
    taken.swap(refusal);
    return taken;
}

std::string StoreUserName(unsigned uid) {
    passwd entry{};
    std::vector<char> buffer;
    if (LookUpEntry(entry, buffer, [&](passwd* e, char* b, std::size_t n, passwd** f) {
            return getpwuid_r(static_cast<uid_t>(uid), e, b, n, f);
        })) {
        return std::string(entry.pw_name) + " (" + std::to_string(uid) + ")";
    }
    return std::to_string(uid);
}

std::string UntrustedStore(const std::string& path, unsigned uid) {
    const std::string folder = FolderOf(path);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return "";  // the open names what is missing
    const std::string name = "folder '" + folder + "'";
    // The owner may change the folder's mode, and the sticky bit does not stop the owner.
    if (info.st_uid != uid && info.st_uid != 0) {
        return name + " belongs to user " + StoreUserName(info.st_uid) +
               ", who could put a store of their own in its place";
    }
    // In a sticky folder only a file's owner, the folder's owner or root may rename or remove it,
    // so write bits alone do not condemn it: mode 1777 passes here, 0777 is refused, and 0775
    // depends on who is in the group.
    if ((info.st_mode & S_ISVTX) == 0) {
        if ((info.st_mode & S_IWOTH) != 0) {
            return "every user may write to " + name +
                   " and it has no sticky bit, so anyone could put a store of their own in its "
                   "place";
        }
        if ((info.st_mode & S_IWGRP) != 0) {
            // Group write is accepted when the group holds nobody but `uid` and root, as with a
            // user's private group.
            const std::string other = OtherMember(info.st_gid, static_cast<uid_t>(uid));
            if (!other.empty()) {
                return "group members (" + other + " among them) may write to " + name +
                       " and it has no sticky bit, so they could put a store of their own in its "
                       "place";
            }
        }
    }
    // A file already there is the store's only when it is the user's own and no link.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string file = path + suffix;
        struct stat found {};
        // lstat reports the link itself; stat would report its target, and the link test below
        // could not match.
        if (::lstat(file.c_str(), &found) != 0) continue;
        const std::string shown = NameOf(file.c_str());
        if (S_ISLNK(found.st_mode)) {
            return shown + " is a symbolic link (not followed), not a regular file";
        }
        if (!S_ISREG(found.st_mode))
            return shown + " is " + KindOf(found.st_mode) + ", not a regular file";
        // Stricter than for the folder: a file owned by root is refused too, unless `uid` is
        // root's.
        if (found.st_uid != uid) return shown + " belongs to user " + StoreUserName(found.st_uid);
    }
    return "";
}

}  // namespace marchfield
