#include "records/Printouts.h"

#include <algorithm>
#include <ctime>
#include <string_view>

#include "platform/Cp437.h"
#include "platform/ExitStatus.h"
#include "records/Bulletins.h"

namespace marchfield {

namespace {

// At most `width` glyphs of outside text, padded to `width`; control bytes become the code page's
// pictures, so nothing in a name can steer the terminal that shows the log.
std::string Field(const std::string& bytes, std::size_t width) {
    std::string text;
    std::size_t glyphs = 0;
    for (const char c : bytes) {
        if (glyphs == width) break;
        text += Cp437Glyph(static_cast<unsigned char>(c));
        ++glyphs;
    }
    return text + std::string(width - glyphs, ' ');
}

std::string Right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

bool Print(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

int OpenForReading(Store& store, const std::string& path, std::FILE* err) {
    const Store::OpenResult result =
        store.Open(path, Store::Mode::kReadOnly, kStoreBusyMilliseconds);
    if (result == Store::OpenResult::kOpen) return 0;
    Print(err, "marchfield: " + store.Failure() + "\n");
    return result == Store::OpenResult::kMissing ? status::kNoInput : status::kIoError;
}

}  // namespace

std::string EndingText(const RunRow& row) {
    if (!row.ended) return "did not end";
    const EndingWords& words = WordsOf(row.outcome.ending);
    if (row.outcome.ending != RunEnding::kError) return words.log;
    return std::string(words.log) + " " + std::to_string(row.outcome.errorNumber) + " at " +
           std::to_string(row.outcome.errorPlace);
}

std::string LogLine(const RunRow& row) {
    std::string minutes = "-";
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
    const std::optional<std::vector<RunRow>> rows = store.LastRuns(count);
    if (!rows) {
        Print(err, "marchfield: " + store.Failure() + "\n");
        return status::kIoError;
    }
    std::string text;
    for (const RunRow& row : *rows) text += LogLine(row) + "\n";
    return Print(out, text) ? 0 : status::kIoError;
}

int PrintScores(const std::string& storePath, ScoresFormat format, int top,
                const std::string& boardName, std::FILE* out, std::FILE* err) {
    Store store;
    if (const int status = OpenForReading(store, storePath, err); status != 0) return status;
    BulletinPage page;
    page.boardName = boardName;
    if (!ReadBulletinPage(store, top, std::time(nullptr), page)) {
        Print(err, "marchfield: " + store.Failure() + "\n");
        return status::kIoError;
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
    return Print(out, text) ? 0 : status::kIoError;
}

}  // namespace marchfield
