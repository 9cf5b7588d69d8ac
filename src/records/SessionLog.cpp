/*
 * Prints the run log and the hall of fame from the records store, and holds helpers for the
 * store's path, timestamps and the board's name. Both printouts open the store read-only, gather
 * what they need, build the whole text in memory and only then write it, so a failed read leaves
 * the output stream empty. Each makes its own Store and shares no state with the other. Their
 * return value is a status: 0, or one of the store's two failure statuses, with the reason on the
 * error stream.
 */
#include "records/SessionLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string_view>

#include "platform/Cp437.h"
#include "records/Bulletins.h"

namespace marchfield {

namespace {

// How long a read waits on a lock another process holds before it fails.
constexpr int kBusyMilliseconds = 3000;

// At most `width` glyphs of outside text, padded to `width`; control bytes become the code page's
// pictures, so nothing in a name can steer the terminal that shows the log.
std::string Field(const std::string& bytes, std::size_t width) {
    // Width is counted in glyphs, since one glyph may take several UTF-8 bytes and text.size()
    // would misalign the columns. The loop stops at width, so the padding below cannot wrap under
    // zero.
    std::string text;
    std::size_t glyphs = 0;
    for (const char c : bytes) {
        if (glyphs == width) break;
        text += Cp437Glyph(static_cast<unsigned char>(c));
        ++glyphs;
    }
    return text + std::string(width - glyphs, ' ');
}

// Unlike Field it never cuts: with width 2, "7" becomes " 7" and "123" stays whole, as a shortened
// number would mislead.
std::string Right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The flush brings out errors that buffering would otherwise hide until after the status is
// chosen.
bool Print(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

int OpenForReading(Store& store, const std::string& path, std::FILE* err) {
    const Store::OpenResult result = store.Open(path, Store::Mode::kReadOnly, kBusyMilliseconds);
    if (result == Store::OpenResult::kOpen) return 0;
    Print(err, "marchfield: " + store.Failure() + "\n");
    return result == Store::OpenResult::kMissing ? kStoreMissingStatus : kStoreUnreadableStatus;
}

}  // namespace

// Only a regular file is read, and only as far as its first two lines need: a FIFO or a device
// put there must not hold the printout up, and a file without line ends must not fill memory.
std::string BoardNameFromConfig(const std::string& path) {
    constexpr std::size_t kReadAtMost = 64 * 1024;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return "";
    struct stat found {};
    std::string head;
    // The type is checked on the open descriptor, so the file checked is the file read.
    if (fstat(fd, &found) == 0 && S_ISREG(found.st_mode)) {
        char bytes[4096];
        while (head.size() < kReadAtMost) {
            const ssize_t got = read(fd, bytes, sizeof bytes);
            if (got <= 0) break;
            head.append(bytes, static_cast<std::size_t>(got));
            if (std::count(head.begin(), head.end(), '\n') >= 2) break;
        }
    }
    close(fd);
    const std::size_t first = head.find('\n');
    if (first == std::string::npos) return "";
    std::string_view line = std::string_view(head).substr(first + 1);
    const std::size_t second = line.find('\n');
    // At the size limit the second line may be cut short, so no name is returned. In a smaller
    // file a last line without a line end still counts: "x\nBoard" gives "Board".
    if (second == std::string_view::npos && head.size() >= kReadAtMost) return "";
    line = line.substr(0, second);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

std::string StorePath(const std::string& recordsPath) {
    return recordsPath.empty() ? "marchfield.db" : recordsPath;
}

std::string LocalTimestamp(std::int64_t secondsSinceEpoch) {
    const std::time_t seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // %z gives +HHMM; ISO 8601's extended form writes +HH:MM.
    std::string stamp = text;
    // "+0200" becomes "+02:00", which makes the 25 characters LogLine's first column holds. The
    // size check keeps the subtraction from wrapping on an empty stamp.
    if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
    return stamp;
}

std::string EndingText(const RunRow& row) {
    if (!row.ended) return "did not end";
    switch (row.outcome.ending) {
        case RunEnding::kWarWon:
            return "war won";
        case RunEnding::kWarLost:
            return "war lost";
        case RunEnding::kSurrendered:
            return "surrendered";
        case RunEnding::kHungUp:
            return "caller hung up";
        case RunEnding::kTimeUp:
            return "time up";
        case RunEnding::kInactivity:
            return "inactivity";
        case RunEnding::kDumped:
            return "dumped by the sysop";
        case RunEnding::kError:
            return "error " + std::to_string(row.outcome.errorNumber) + " at " +
                   std::to_string(row.outcome.errorPlace);
        case RunEnding::kRefusedSecurity:
            return "refused: security";
        case RunEnding::kRefusedRatio:
            return "refused: ratio";
        // Listed rather than left to a default, so that a compiler can warn when a new ending has
        // no words here.
        case RunEnding::kNotEnded:
            break;
    }
    return "did not end";
}

std::string LogLine(const RunRow& row) {
    std::string minutes = "-";
    // A clock set back during the run would give a negative length, so "-" stays. Whole minutes
    // are rounded down: 119 seconds show as 1.
    if (row.ended && row.endedAt >= row.startedAt) {
        minutes = std::to_string((row.endedAt - row.startedAt) / 60);
    }
    return Field(row.started, 25) + "  node " + Field(row.node.empty() ? "-" : row.node, 4) + "  " +
           Field(row.caller, 24) + "  " + Field(row.lineKind, 13) + "  " +
           Field(EndingText(row), 19) + "  won " +
           Right(std::to_string(row.outcome.battlesWon), 2) + " lost " +
           Right(std::to_string(row.outcome.battlesLost), 2) + "  " + Right(minutes, 4) + " min";
}

int PrintLog(const std::string& storePath, int count, std::FILE* out, std::FILE* err) {
    Store store;
    if (const int status = OpenForReading(store, storePath, err); status != 0) return status;
    // The newest runs, returned oldest first. An empty list is no failure: nothing is printed and
    // the status is 0.
    const std::optional<std::vector<RunRow>> rows = store.LastRuns(count);
    if (!rows) {
        Print(err, "marchfield: " + store.Failure() + "\n");
        return kStoreUnreadableStatus;
    }
    std::string text;
    for (const RunRow& row : *rows) text += LogLine(row) + "\n";
    // A failed write to the output shares the status of an unreadable store.
    return Print(out, text) ? 0 : kStoreUnreadableStatus;
}

int PrintScores(const std::string& storePath, ScoresFormat format, int top,
                const std::string& boardName, std::FILE* out, std::FILE* err) {
    Store store;
    if (const int status = OpenForReading(store, storePath, err); status != 0) return status;
    BulletinPage page;
    page.boardName = boardName;
    if (!ReadBulletinPage(store, top, std::time(nullptr), page)) {
        Print(err, "marchfield: " + store.Failure() + "\n");
        return kStoreUnreadableStatus;
    }
    std::string text;
    switch (format) {
        case ScoresFormat::kText:
            text = TerminalScores(page);
            break;
        case ScoresFormat::kAnsi:
            text = AnsiBulletin(page);
            break;
        case ScoresFormat::kHtml:
            text = HtmlBulletin(page);
            break;
    }
    return Print(out, text) ? 0 : kStoreUnreadableStatus;
}

}  // namespace marchfield
