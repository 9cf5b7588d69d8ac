#include "door/DropFileLines.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "door/DoorTypes.h"
#include "platform/ErrorNumbers.h"

namespace marchfield {

namespace {

// Collects lines from the bytes of a file. A line ends at LF; a CR directly in front of the LF
// belongs to the line end. Any other CR is part of the line's text, since lines are compared
// exactly.
class LineCollector {
  public:
    explicit LineCollector(std::size_t count) : count_(count) { lines_.reserve(count); }

    bool Full() const { return lines_.size() == count_; }

    // Takes bytes until the wanted lines are there; returns how many it took.
    std::size_t Take(const char* bytes, std::size_t size) {
        std::size_t taken = 0;
        while (taken < size && !Full()) {
            const char byte = bytes[taken++];
            if (byte == '\n') {
                EndLine();
                continue;
            }
            if (pendingCarriageReturn_) Keep('\r');
            pendingCarriageReturn_ = byte == '\r';
            if (!pendingCarriageReturn_) Keep(byte);
            lineStarted_ = true;
        }
        return taken;
    }

    // The last line of a file need not have a line end; a CR on its own at the very end of the
    // file is taken as the start of a line end that was cut off.
    void EndOfFile() {
        if (lineStarted_ && !Full()) EndLine();
    }

    std::vector<std::string> TakeLines() { return std::move(lines_); }

  private:
    void Keep(char byte) {
        if (current_.size() < kLongestDropFileLine) current_.push_back(byte);
    }

    void EndLine() {
        lines_.push_back(std::move(current_));
        current_.clear();
        pendingCarriageReturn_ = false;
        lineStarted_ = false;
    }

    std::size_t count_;
    std::vector<std::string> lines_;
    std::string current_;
    bool pendingCarriageReturn_ = false;
    bool lineStarted_ = false;
};

bool MeansNoSuchFile(std::error_code code) {
    return code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory ||
           code == std::errc::filename_too_long;
}

// Only a plain file is read: a folder fails at once, and a device or a pipe could feed bytes
// for ever or keep the door waiting for a writer that never comes.
void RequirePlainFile(const std::string& path, int position) {
    // A NUL inside the name would silently cut it short and open some other file.
    if (path.empty()) throw DoorFailure{error::kFileNotFound, position, "is not named"};
    if (path.find('\0') != std::string::npos) {
        throw DoorFailure{error::kFileNotFound, position, "is missing (a NUL in its name)"};
    }
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    if (status.type() == std::filesystem::file_type::not_found || MeansNoSuchFile(code)) {
        throw DoorFailure{error::kFileNotFound, position, "is missing"};
    }
    if (code) {
        throw DoorFailure{error::kPathAccess, position, "cannot be reached: " + code.message()};
    }
    if (status.type() != std::filesystem::file_type::regular) {
        throw DoorFailure{error::kPathAccess, position,
                          status.type() == std::filesystem::file_type::directory
                              ? "is a folder, not a file"
                              : "is no plain file (a device, a pipe or a socket)"};
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::vector<std::string> ReadDropFileLines(const std::string& path, std::size_t count,
                                           int position) {
    std::vector<std::string> lines = ReadDropFileLinesUpTo(path, count, position);
    if (lines.size() < count) {
        throw DoorFailure{error::kInputPastEnd, position,
                          "has " + std::to_string(lines.size()) +
                              (lines.size() == 1 ? " line" : " lines") + ", fewer than " +
                              std::to_string(count)};
    }
    return lines;
}

std::vector<std::string> ReadDropFileLinesUpTo(const std::string& path, std::size_t most,
                                               int position) {
    RequirePlainFile(path, position);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        const std::error_code failure(errno, std::generic_category());
        const bool missing = MeansNoSuchFile(failure);
        throw DoorFailure{missing ? error::kFileNotFound : error::kPathAccess, position,
                          (missing ? "is missing: " : "cannot be read: ") + failure.message()};
    }

    LineCollector collector(most);
    char buffer[16384];
    const std::size_t bound = MostDropFileBytes(most);
    std::size_t read = 0;
    while (!collector.Full()) {
        if (read == bound) {
            // Past the bound only the file's end still counts: a last line without its end.
            if (std::fgetc(file.get()) == EOF && !std::ferror(file.get())) collector.EndOfFile();
            break;
        }
        const std::size_t wanted = std::min(sizeof buffer, bound - read);
        const std::size_t got = std::fread(buffer, 1, wanted, file.get());
        read += got;
        collector.Take(buffer, got);
        if (got < wanted) {
            if (std::ferror(file.get())) {
                throw DoorFailure{
                    error::kPathAccess, position,
                    "cannot be read: " + std::error_code(errno, std::generic_category()).message()};
            }
            collector.EndOfFile();
            break;
        }
    }
    return collector.TakeLines();
}

}  // namespace marchfield
