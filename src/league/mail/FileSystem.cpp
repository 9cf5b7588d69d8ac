/*
 * Wraps POSIX file calls so that writes become visible only when complete and reads accept only
 * regular files. WriteFileAtomically and the copying branch of MoveFile follow the same order:
 * temporary file in the target's folder, data flushed, rename, folder flushed. Both readers open
 * through OpenForReading, which turns away links and special files. The functions share no state;
 * errno carries the reason between the helpers and their callers, so it has to be read or saved
 * before another call can change it.
 */
#include "league/mail/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace marchfield::league {

namespace {

std::string Reason(int number) {
    return std::strerror(number);
}

// Goes on after short writes and interrupted calls until everything is written; an empty block
// succeeds without a write.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied for the caller's message.
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A rename is only lasting once the folder that holds it is on the disk.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // EINVAL is let through because some file systems do not support fsync on a folder.
    const bool good = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return good;
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the result can always be opened
// as a folder.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int OpenForReading(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. O_NOFOLLOW covers only the last part of the path; links
    // among the folders above are followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat status;
    // Checked on the open descriptor, not the path, so the file examined is the very one that will
    // be read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        // A successful fstat leaves no useful errno, and close may change it, so callers get a
        // definite reason here.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

bool WriteFileAtomically(const std::string& folder, const std::string& name,
                         const std::string& bytes, unsigned mode, std::string& failure) {
    // The temporary file is in the same folder because rename replaces a file in one step only
    // within one file system.
    const std::string target = folder + "/" + name;
    // A leading dot and a suffix no packet or bulletin has: no mailer or scanner takes it.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        failure = "'" + target + "' cannot be written: " + Reason(errno);
        return false;
    }
    // mkostemp creates the file with mode 0600; fchmod then sets exactly `mode`, untouched by the
    // umask. The data is flushed before the rename, so that the final name cannot outlive a crash
    // with its contents missing.
    bool good = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 &&
                WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int number = good ? 0 : errno;
    // close can report a late write error, so it counts as a failure, but an earlier error keeps
    // its own number.
    if (::close(fd) != 0 && good) {
        good = false;
        number = errno;
    }
    if (good && ::rename(temporary.c_str(), target.c_str()) != 0) {
        good = false;
        number = errno;
    }
    if (!good) {
        ::unlink(temporary.c_str());
        failure = "'" + target + "' cannot be written: " + Reason(number);
        return false;
    }
    // A failure here returns false although the new file already stands under its final name.
    if (!SyncFolder(folder)) {
        failure = "'" + folder + "' cannot be flushed: " + Reason(errno);
        return false;
    }
    return true;
}

// Works upwards by recursion until it meets an existing folder, then makes the missing ones on the
// way back. For "/a/b/c" with only "/a" present, "/a/b" is made first and then "/a/b/c".
bool MakeFolders(const std::string& path, std::string& failure) {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return true;
        failure = "'" + path + "' is not a folder";
        return false;
    }
    const std::string parent = FolderOf(path);
    if (parent != path && parent != "." && parent != "/" && !MakeFolders(parent, failure)) {
        return false;
    }
    // EEXIST is accepted because another process may have made the folder since the stat above.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        failure = "folder '" + path + "' cannot be made: " + Reason(errno);
        return false;
    }
    return true;
}

std::optional<std::vector<FolderEntry>> RegularFiles(const std::string& folder,
                                                     std::string& failure) {
    std::vector<FolderEntry> entries;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        if (errno == ENOENT) return entries;
        failure = "folder '" + folder + "' cannot be read: " + Reason(errno);
        return std::nullopt;
    }
    const int dirFd = ::dirfd(dir.get());
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // therefore cleared before every call, also after an entry whose fstatat may have set it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat status;
        if (name == "." || name == ".." ||
            ::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode)) {
            errno = 0;
            continue;
        }
        entries.push_back({name, static_cast<std::int64_t>(status.st_size),
                           static_cast<std::int64_t>(status.st_mtime)});
        errno = 0;
    }
    if (errno != 0) {
        failure = "folder '" + folder + "' cannot be read: " + Reason(errno);
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit, bool& whole,
                                           std::string& failure) {
    const int fd = OpenForReading(path);
    if (fd < 0) {
        failure = "'" + path + "' cannot be read: " + Reason(errno);
        return std::nullopt;
    }
    std::string bytes;
    whole = false;
    char buffer[65536];
    for (;;) {
        // Asks for up to one byte more than the limit, which is how a longer file is noticed. With
        // a limit of 10, a file of 10 bytes ends on the next read and is whole; one of 11 is cut
        // back to 10 and `whole` stays false.
        const std::size_t room = std::min(sizeof buffer, limit + 1 - bytes.size());
        const ssize_t n = ::read(fd, buffer, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = "'" + path + "' cannot be read: " + Reason(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            whole = true;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > limit) {
            bytes.resize(limit);
            break;
        }
    }
    ::close(fd);
    return bytes;
}

std::optional<std::string> ReadFirstLine(const std::string& path, std::size_t limit,
                                         std::string& failure) {
    const int fd = OpenForReading(path);
    if (fd < 0) {
        failure = "'" + path + "' cannot be read: " + Reason(errno);
        return std::nullopt;
    }
    std::string line(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, line.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        // The unread part of `line` holds only zero bytes, so a line end can be found only among
        // the bytes read; npos is never below `got`.
        if (line.find('\n') < got) break;
    }
    ::close(fd);
    line.resize(got);
    // Cuts at the first CR or LF, whichever comes first, so a CRLF ending leaves no stray CR.
    // Without either, all the bytes read are returned.
    const std::size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
    return line;
}

bool MoveFile(const std::string& from, const std::string& to, std::string& failure) {
    if (::rename(from.c_str(), to.c_str()) == 0) return SyncFolder(FolderOf(to));
    // Only EXDEV, a move between file systems, leads on to the copy; every other error is final.
    if (errno != EXDEV) {
        failure = "'" + from + "' cannot be moved to '" + to + "': " + Reason(errno);
        return false;
    }
    // Another file system (an inbound on the mailer's disk): copied a block at a time, whatever
    // the file's size, under a temporary name renamed when whole; the original goes last.
    const int in = OpenForReading(from);
    if (in < 0) {
        failure = "'" + from + "' cannot be read: " + Reason(errno);
        return false;
    }
    const std::string folder = FolderOf(to);
    // For a `to` without a slash, rfind gives npos and adding 1 wraps to 0, so the whole name is
    // used.
    std::string temporary = folder + "/." + to.substr(to.rfind('/') + 1) + ".XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        failure = "'" + to + "' cannot be written: " + Reason(errno);
        ::close(in);
        return false;
    }
    bool good = ::fchmod(out, 0644) == 0;
    char buffer[65536];
    while (good) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            good = n == 0;
            break;
        }
        good = WriteAll(out, buffer, static_cast<std::size_t>(n));
    }
    good = good && ::fsync(out) == 0;
    const int number = errno;
    ::close(in);
    // close stands first so that it runs even when the copy has already failed.
    good = ::close(out) == 0 && good;
    if (!good || ::rename(temporary.c_str(), to.c_str()) != 0) {
        // If `good` still holds, it was the rename that failed and errno is its own; otherwise the
        // saved number is used.
        failure =
            "'" + from + "' cannot be copied to '" + to + "': " + Reason(good ? errno : number);
        ::unlink(temporary.c_str());
        return false;
    }
    // The original is removed only once the folder holding the copy is flushed, so a crash in
    // between can leave two files but not none.
    return SyncFolder(folder) && RemoveFile(from, failure);
}

bool RemoveFile(const std::string& path, std::string& failure) {
    // A file already gone counts as removed, so calling this again does no harm.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    failure = "'" + path + "' cannot be removed: " + Reason(errno);
    return false;
}

bool IsRegularFile(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// "./spool" in "/srv" gives "/srv/spool". Links and ".." are not resolved, and the path comes back
// unchanged when the working folder cannot be found.
std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    std::string here(4096, '\0');
    if (::getcwd(here.data(), here.size()) == nullptr) return path;
    here.resize(std::strlen(here.c_str()));
    std::string relative = path;
    while (relative.starts_with("./")) relative.erase(0, 2);
    return here == "/" ? "/" + relative : here + "/" + relative;
}

}  // namespace marchfield::league
