/*
 * Prints the run log and the scores, as text or JSON, and the scores also as bulletins. PrintLog
 * and PrintScores open the store read-only, fetch all they need, build the complete output in
 * memory and write it once, so a failed read puts a message on `err` and nothing on `out`. Both
 * return 0 or an exit status. The line and JSON builders work on rows already read and never touch
 * the store.
 */
#include "records/Printouts.h"

#include <algorithm>
#include <ctime>
#include <string_view>

#include "platform/AsText.h"
#include "platform/Cp437.h"
#include "platform/ExitStatus.h"
#include "records/Json.h"
#include "records/LocalClock.h"

namespace marchfield {

namespace {

// Exactly `width` glyphs of outside text: cut with a '~' where it is longer, as the bulletins
// cut it, and padded with blanks. Control bytes become the code page's pictures, so nothing in a
// name can steer the terminal that shows the log.
std::string Field(const std::string& bytes, std::size_t width) {
    std::string text;
    // A cut gives up one glyph to the '~': 20 bytes in a width of 16 show 15 and the mark. `width`
    // must be at least 1. Padding is reckoned from the input bytes, one glyph each, because the
    // UTF-8 text built here can be longer than it looks.
    const std::size_t shown = bytes.size() > width ? width - 1 : bytes.size();
    for (std::size_t i = 0; i < shown; ++i)
        text += Cp437Glyph(static_cast<unsigned char>(bytes[i]));
    if (bytes.size() > width) text += '~';
    return text + std::string(width - std::min(bytes.size(), width), ' ');
}

// Never cuts: a number too wide for its column pushes the line out rather than losing digits.
std::string Right(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The log's columns: start, node, caller, length, ending, won, lost; 79 glyphs with the blanks
// between them (80 with a zone named by five letters).
constexpr std::size_t kStartWidth = 21;
constexpr std::size_t kNodeWidth = 4;
constexpr std::size_t kCallerWidth = 16;
constexpr std::size_t kLengthWidth = 6;
// Just wide enough for "dumped by the sysop", the longest fixed wording in the log.
constexpr std::size_t kEndingWidth = 19;

// Minutes and seconds, with no hours: 3725 seconds give "62:05". A run without an end, or one
// whose end lies before its start because the clock was set back, shows "-".
std::string Length(const RunRow& row) {
    if (!row.ended || row.endedAt < row.startedAt) return "-";
    const std::int64_t seconds = row.endedAt - row.startedAt;
    const std::string tens = seconds % 60 < 10 ? "0" : "";
    return std::to_string(seconds / 60) + ":" + tens + std::to_string(seconds % 60);
}

// For text of blanks only, the search gives npos, and npos + 1 wraps to 0, so the result is empty.
std::string Trimmed(std::string text) {
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The flush is part of the test: buffered output can fail only when it is really written, as on a
// full disk.
bool Print(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

// Returns 0 when the store is open, else the exit status after telling `err` why. A store that is
// missing gets its own status, apart from one that can't be read.
int OpenForReading(Store& store, const std::string& path, std::FILE* err) {
    const Store::OpenResult result =
        store.Open(path, Store::Mode::kReadOnly, kStoreBusyMilliseconds);
    if (result == Store::OpenResult::kOpen) return 0;
    Print(err, "marchfield: " + store.Failure() + "\n");
    return result == Store::OpenResult::kMissing ? status::kNoInput : status::kIoError;
}

}  // namespace

// `playing` counts only for a run without an end. An error carries its details, so number 5 at
// place 120 reads "error 5 at 120".
std::string EndingText(const RunRow& row, bool playing) {
    if (!row.ended) return playing ? "playing now" : WordsOf(RunEnding::kNotEnded).log;
    const EndingWords& words = WordsOf(row.outcome.ending);
    if (row.outcome.ending != RunEnding::kError) return words.log;
    return std::string(words.log) + " " + std::to_string(row.outcome.errorNumber) + " at " +
           std::to_string(row.outcome.errorPlace);
}

// Uses the same widths as LogLine; " Won Lost" matches its last two columns of 3 and 4. The blanks
// that pad the last Field are inside the line, so Trimmed only guards its end.
std::string LogHeader() {
    return Trimmed(Field("Started", kStartWidth) + " " + Field("Node", kNodeWidth) + " " +
                   Field("Caller", kCallerWidth) + " " + Right("Length", kLengthWidth) + " " +
                   Field("Ending", kEndingWidth) + " Won Lost");
}

std::string LogLine(const RunRow& row, bool playing) {
    std::string start = LocalMinute(row.startedAt);
    // Pads but never cuts, so a long zone name stays whole and moves the rest of the line to the
    // right.
    start.resize(std::max(start.size(), kStartWidth), ' ');
    return start + " " + Field(row.node.empty() ? "-" : row.node, kNodeWidth) + " " +
           Field(row.caller, kCallerWidth) + " " + Right(Length(row), kLengthWidth) + " " +
           Field(EndingText(row, playing), kEndingWidth) + " " +
           Right(std::to_string(row.outcome.battlesWon), 3) + " " +
           Right(std::to_string(row.outcome.battlesLost), 4);
}

// One object to a line. Unlike LogLine, it gives names in full, times with their offset, and the
// stored ending code beside the readable text.
std::string LogJson(const std::vector<RunRow>& rows, const std::vector<bool>& playing) {
    std::string json = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RunRow& row = rows[i];
        // A `playing` shorter than `rows` counts as not playing for the rest.
        const bool live = i < playing.size() && playing[i];
        JsonObject run;
        run.Number("id", row.id)
            .Text("started", LocalIsoTime(row.startedAt))
            .Text("node", row.node)
            .Text("caller", row.caller)
            .Text("city", row.city)
            .Text("drop_file", row.dropFileKind)
            .Text("line", row.lineKind)
            .Text("ending", row.ended ? EndingCode(row.outcome.ending) : "")
            .Text("ending_text", EndingText(row, live))
            .Boolean("playing", live);
        // Both members appear in every object, null while there is no end, so a script can rely on
        // the names being there.
        if (row.ended) {
            run.Text("ended", LocalIsoTime(row.endedAt))
                .Number("seconds", row.endedAt - row.startedAt);
        } else {
            run.Null("ended").Null("seconds");
        }
        run.Number("won", row.outcome.battlesWon)
            .Number("lost", row.outcome.battlesLost)
            .Number("error_number", row.outcome.errorNumber)
            .Number("error_place", row.outcome.errorPlace);
        // Longer than the opening bracket means an object came before, so a comma is due. No rows
        // at all give "[]".
        json += std::string(json.size() > 1 ? ",\n  " : "\n  ") + run.Done();
    }
    return json + (rows.empty() ? "]\n" : "\n]\n");
}

// Ranks follow the order of `entries`, starting from 1. Names and cities go out whole, since the
// cutting to a column's width belongs to the other formats.
std::string ScoresJson(const BulletinPage& page) {
    std::string json = "[";
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const FameEntry& entry = page.entries[i];
        JsonObject object;
        object.Number("rank", static_cast<std::int64_t>(i + 1))
            .Text("name", entry.caller)
            .Text("city", entry.city)
            .Text("board", page.boardName);
        // As a league's standings name every caller's board by its address.
        if (!page.address.empty()) object.Text("address", page.address);
        object.Text("outcome", WordsOf(entry.best.ending).outcome)
            .Number("won", entry.best.battlesWon)
            .Number("lost", entry.best.battlesLost)
            .Number("campaigns", entry.campaigns)
            .Text("date", entry.date);
        json += std::string(i > 0 ? ",\n  " : "\n  ") + object.Done();
    }
    return json + (page.entries.empty() ? "]\n" : "\n]\n");
}

int PrintLog(const std::string& storePath, int count, RecordsFormat format, std::FILE* out,
             std::FILE* err) {
    Store store;
    if (const int status = OpenForReading(store, storePath, err); status != 0) return status;
    const std::optional<std::vector<RunRow>> rows = store.LastRuns(count);
    if (!rows) {
        Print(err, "marchfield: " + store.Failure() + "\n");
        return status::kIoError;
    }
    // A run without an end is playing now only while its door is the very process that began it.
    std::vector<bool> playing;
    // The door is looked up only for runs without an end. A row whose process id is 0 can't be
    // matched and so counts as not playing.
    for (const RunRow& row : *rows) playing.push_back(!row.ended && StillRunning(row.door));
    std::string text;
    if (format == RecordsFormat::kJson) {
        text = LogJson(*rows, playing);
    } else if (rows->empty()) {
        // Only the text form says this in words; JSON gives an empty array, so a script has
        // nothing special to parse.
        text = "No runs yet in the records store '" + AsText(storePath) + "'.\n";
    } else {
        text = LogHeader() + "\n";
        for (std::size_t i = 0; i < rows->size(); ++i) {
            text += LogLine((*rows)[i], playing[i]) + "\n";
        }
    }
    return Print(out, text) ? 0 : status::kIoError;
}

int PrintScores(const std::string& storePath, RecordsFormat format, int top,
                const std::string& boardName, const std::string& address, std::FILE* out,
                std::FILE* err) {
    Store store;
    if (const int status = OpenForReading(store, storePath, err); status != 0) return status;
    BulletinPage page;
    page.boardName = boardName;
    page.address = address;
    // The same page feeds all four formats, so they differ in form and not in where their figures
    // come from.
    if (!ReadBulletinPage(store, top, std::time(nullptr), page)) {
        Print(err, "marchfield: " + store.Failure() + "\n");
        return status::kIoError;
    }
    std::string text;
    switch (format) {
        case RecordsFormat::kText:
            text = TerminalScores(page);
            break;
        case RecordsFormat::kAnsi:
            text = AnsiBulletin(page);
            break;
        case RecordsFormat::kHtml:
            text = HtmlBulletin(page);
            break;
        case RecordsFormat::kJson:
            text = ScoresJson(page);
            break;
    }
    return Print(out, text) ? 0 : status::kIoError;
}

}  // namespace marchfield
