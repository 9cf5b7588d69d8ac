/*
 * Moves packets into a folder under names that start with the time they were put aside, and later
 * lists and prunes them by that time. Keep writes the prefix, KeptAt parses it back, and Kept,
 * Prune and OriginalName build on that parse. A file whose name does not parse is therefore
 * neither listed nor pruned.
 */
#include "league/mail/KeptAside.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace marchfield::league {

namespace {

// The time a kept name starts with, or nullopt.
std::optional<std::int64_t> KeptAt(const std::string& name) {
    // "1700000000-A" gives 1700000000; a name with no leading digits, or whose digits are not
    // followed by '-', gives nullopt.
    std::int64_t seconds = 0;
    std::size_t i = 0;
    for (; i < name.size() && i < 19 && name[i] >= '0' && name[i] <= '9'; ++i) {
        seconds = seconds * 10 + (name[i] - '0');
    }
    if (i == 0 || i >= name.size() || name[i] != '-') return std::nullopt;
    return seconds;
}

bool Exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

}  // namespace

bool KeptAside::Keep(const std::string& path, const std::string& name, std::int64_t now,
                     std::string& failure) {
    if (!MakeFolders(folder_, failure)) return false;
    const std::string stamp = std::to_string(now) + "-";
    std::string target = folder_ + "/" + stamp + name;
    // With `now` 100 and the name "A", this tries "100-A", then "100-2-A", "100-3-A" and so on
    // until one is free.
    for (int n = 2; Exists(target); ++n) {
        target = folder_ + "/" + stamp + std::to_string(n) + "-" + name;
    }
    return MoveFile(path, target, failure);
}

std::optional<std::vector<FolderEntry>> KeptAside::Kept(std::string& failure) const {
    std::optional<std::vector<FolderEntry>> files = RegularFiles(folder_, failure);
    if (!files) return std::nullopt;
    std::vector<FolderEntry> kept;
    for (FolderEntry& file : *files) {
        const std::optional<std::int64_t> at = KeptAt(file.name);
        if (!at) continue;
        // Age counts from the moment of keeping, so the stamp replaces the file's own modification
        // time in the entry.
        file.modified = *at;
        kept.push_back(std::move(file));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return a.modified < b.modified;
    });
    return kept;
}

bool KeptAside::Prune(std::int64_t now, std::string& failure) {
    const std::optional<std::vector<FolderEntry>> kept = Kept(failure);
    if (!kept) return false;
    std::int64_t total = 0;
    for (const FolderEntry& file : *kept) total += file.size;
    bool good = true;
    for (const FolderEntry& file : *kept) {
        // Oldest first against a running total: with maxBytes_ 100 and sizes 60, 50 and 40, the
        // total of 150 drops to 90 after the first removal and the rest stay. A file exactly
        // maxAge_ old stays too.
        const bool tooOld = maxAge_ > 0 && now - file.modified > maxAge_;
        const bool tooMuch = maxBytes_ > 0 && total > maxBytes_;
        if (!tooOld && !tooMuch) continue;
        if (RemoveFile(folder_ + "/" + file.name, failure)) {
            total -= file.size;
        } else {
            good = false;
        }
    }
    return good;
}

std::string KeptAside::OriginalName(const std::string& kept) {
    if (!KeptAt(kept)) return "";
    std::string rest = kept.substr(kept.find('-') + 1);
    // "N-NAME" when the name was taken already; a packet's own name has no '-'.
    const std::size_t dash = rest.find('-');
    // "100-2-A" has become "2-A" here, and ends as "A".
    if (dash != std::string::npos &&
        std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        rest = rest.substr(dash + 1);
    }
    return rest;
}

}  // namespace marchfield::league
