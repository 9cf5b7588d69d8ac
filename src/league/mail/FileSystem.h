// The few file operations the league's mail side is made of, each with its failure as text: a
// file written whole under a temporary name and renamed (the final name is the commit), a file
// read without following a link or blocking on a device, a move that survives crossing file
// systems, and a folder's regular files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace marchfield::league {

// Writes `bytes` to `folder/name` through a temporary file in the same folder, flushed to the disk
// before and after the rename, so a reader (or a mailer) never sees half a file and a crash leaves
// the old file or the new one. `mode` is the new file's permissions.
bool WriteFileAtomically(const std::string& folder, const std::string& name,
                         const std::string& bytes, unsigned mode, std::string& failure);

// Makes `path` and any missing folder above it (mode 0755 as umask allows); true when it is a
// folder now.
bool MakeFolders(const std::string& path, std::string& failure);

struct FolderEntry {
    std::string name;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // seconds since the epoch
};

// The regular files directly in `folder` (links and everything else left out), sorted by name.
// nullopt with `failure` set when the folder cannot be read; an absent folder is empty.
std::optional<std::vector<FolderEntry>> RegularFiles(const std::string& folder,
                                                     std::string& failure);

// At most `limit` bytes of the regular file `path`, opened read-only, never through a link and
// never waiting on a device or a FIFO. `whole` says whether the file ended within the limit.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t limit, bool& whole,
                                           std::string& failure);

// The first line of `path` (without its line end), at most `limit` bytes read: how a packet is
// told from other programs' files without reading them through.
std::optional<std::string> ReadFirstLine(const std::string& path, std::size_t limit,
                                         std::string& failure);

// Renames `from` to `to`; across file systems, copies (flushed) and removes the original.
bool MoveFile(const std::string& from, const std::string& to, std::string& failure);

bool RemoveFile(const std::string& path, std::string& failure);

// `path` is a regular file (not through a link).
bool IsRegularFile(const std::string& path);
// `path` is a folder (a link to one counts, as a sysop may have linked the mailer's folders).
bool IsFolder(const std::string& path);

// `path` made absolute against the working folder, as a flow file needs it.
std::string AbsolutePath(const std::string& path);

}  // namespace marchfield::league
