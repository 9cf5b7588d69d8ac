// The folders packets are kept aside in instead of being deleted: `refused/` (a packet that held
// anything refused, for the sysop to look into; kept 30 days at most and within a total size) and
// `held/` (a packet of a newer format than this door reads, kept unopened until an update can
// take it). A kept packet's name starts with the time it was put aside, so the same name arriving
// twice keeps both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "league/mail/FileSystem.h"

namespace marchfield::league {

inline constexpr std::int64_t kRefusedDays = 30;
inline constexpr std::int64_t kRefusedBytes = std::int64_t{32} << 20;

class KeptAside {
  public:
    // `maxAge` in seconds and `maxBytes`: 0 for no bound.
    KeptAside(std::string folder, std::int64_t maxAge, std::int64_t maxBytes)
        : folder_(std::move(folder)), maxAge_(maxAge), maxBytes_(maxBytes) {}

    const std::string& Folder() const { return folder_; }

    // Moves `path` here; the kept name is "SECONDS-NAME" (with "-N" before the name when taken).
    bool Keep(const std::string& path, const std::string& name, std::int64_t now,
              std::string& failure);

    // Removes what is past the age, then the oldest until the rest is within the size.
    bool Prune(std::int64_t now, std::string& failure);

    // The packets kept, oldest first.
    std::optional<std::vector<FolderEntry>> Kept(std::string& failure) const;

    // The name a packet had before it was kept ("" when `kept` is not a kept name).
    static std::string OriginalName(const std::string& kept);

  private:
    std::string folder_;
    std::int64_t maxAge_, maxBytes_;
};

}  // namespace marchfield::league
