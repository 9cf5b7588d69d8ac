/*
 * Turns the standing rows of the league's store into printouts and bulletin files. Both ways out
 * ask the store for the top rows; PageOf then converts them to a code page 437 page for the shared
 * bulletin renderers, while the JSON is built straight from the rows and stays UTF-8.
 * PrintStandings says its own failures and returns a status, whereas WriteLeagueBulletins only
 * fills in the failure text and leaves the saying to its caller.
 */
#include "league/commands/LeagueStandings.h"

#include <sys/stat.h>

#include <map>

#include "league/commands/LeagueBoard.h"
#include "league/mail/FileSystem.h"
#include "platform/Cp437.h"
#include "platform/ExitStatus.h"
#include "records/Bulletins.h"
#include "records/LocalClock.h"
#include "records/Store.h"

namespace marchfield::league {

namespace {

// Every ending other than a war won or lost reads as surrendered, including one added to RunEnding
// later.
const char* OutcomeWord(RunEnding ending) {
    switch (ending) {
        case RunEnding::kWarWon:
            return "won";
        case RunEnding::kWarLost:
            return "lost";
        default:
            return "surrendered";
    }
}

// A JSON string of UTF-8 text from the league: control characters and broken sequences are
// '?', and <, > and & escaped, as the board's own printouts do, so the array can stand in a page.
std::string JsonString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string json = "\"";
    // PrintableUtf8 has already replaced control characters, so only the quote, the backslash and
    // the three HTML characters are left to escape.
    for (const char c : PrintableUtf8(text)) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (c == '<' || c == '>' || c == '&') {
            json += "\\u00";
            json += kHex[static_cast<unsigned char>(c) >> 4];
            json += kHex[c & 0xf];
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// Every glyph's UTF-8 text back to its byte; a blank stays a blank.
const std::map<std::string, char>& GlyphBytes() {
    static const std::map<std::string, char> bytes = [] {
        std::map<std::string, char> map;
        // Counts down so that, where two bytes share the same glyph text, the lower byte is stored
        // last and wins. Byte 0 is left out.
        for (int byte = 255; byte >= 1; --byte) {
            map[std::string(Cp437Glyph(static_cast<unsigned char>(byte)))] =
                static_cast<char>(byte);
        }
        // Set after the loop, so a space maps to the space byte even if another byte's glyph is
        // also drawn as a blank.
        map[" "] = ' ';
        return map;
    }();
    return bytes;
}

// Fits league rows to a page meant for one board's callers: the city field carries the name of the
// caller's board, and the heading of that column is changed to match.
BulletinPage PageOf(const LeagueStore& league, const std::vector<StandingRow>& rows, int top,
                    std::int64_t now) {
    BulletinPage page;
    page.boardName = league.GetBoard().config.league + " league";
    page.asOf = LocalMinute(now);
    page.top = top;
    page.withTotals = false;
    page.placeHeading = "Board";
    for (const StandingRow& row : rows) {
        FameEntry entry;
        entry.caller = Utf8ToCp437(row.name);
        entry.city = Utf8ToCp437(row.board);
        entry.best.ending = row.outcome;
        entry.best.battlesWon = row.won;
        entry.best.battlesLost = row.lost;
        entry.campaigns = row.campaigns;
        entry.date = row.date;
        page.entries.push_back(std::move(entry));
    }
    return page;
}

}  // namespace

std::string Utf8ToCp437(std::string_view text) {
    const std::string printable = PrintableUtf8(text);
    std::string bytes;
    std::size_t i = 0;
    while (i < printable.size()) {
        const unsigned char lead = static_cast<unsigned char>(printable[i]);
        // The lead byte tells how many bytes the character takes, which holds because
        // PrintableUtf8 has removed broken sequences. For "é", bytes c3 a9, the lead 0xc3 is below
        // 0xe0, so two bytes are looked up together.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        const std::string glyph = printable.substr(i, length);
        const auto found = GlyphBytes().find(glyph);
        // A single byte missing from the glyph table stands for itself; a longer character with no
        // glyph becomes one '?', however many bytes it had.
        bytes += found != GlyphBytes().end() ? found->second : (length == 1 ? glyph[0] : '?');
        i += length;
    }
    return bytes;
}

std::string StandingsJson(const std::vector<StandingRow>& rows) {
    std::string json = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const StandingRow& row = rows[i];
        // The separator goes in front of each row, so no comma follows the last one.
        json += std::string(i == 0 ? "\n  " : ",\n  ") + "{\"rank\": " + std::to_string(row.rank) +
                ", \"name\": " + JsonString(row.name) + ", \"board\": " + JsonString(row.board) +
                ", \"address\": " + JsonString(row.address.Text()) + ", \"outcome\": \"" +
                OutcomeWord(row.outcome) + "\", \"won\": " + std::to_string(row.won) +
                ", \"lost\": " + std::to_string(row.lost) +
                ", \"campaigns\": " + std::to_string(row.campaigns) +
                ", \"date\": " + JsonString(row.date) + "}";
    }
    // With no rows the array closes on the same line and the result is "[]".
    return json + (rows.empty() ? "]\n" : "\n]\n");
}

bool WriteLeagueBulletins(LeagueStore& league, int top, std::int64_t now, std::string& failure) {
    const std::optional<std::vector<StandingRow>> rows = league.Standings(top);
    if (!rows) {
        failure = league.Failure();
        return false;
    }
    const BulletinPage page = PageOf(league, *rows, top, now);
    // The files are written in this order and the first failure stops the chain, so the ones
    // before it are already new while the ones after it keep their old content.
    return WriteFileAtomically(".", "marchfield-league.ans", AnsiBulletin(page), 0644, failure) &&
           WriteFileAtomically(".", "marchfield-league.asc", PlainBulletin(page), 0644, failure) &&
           WriteFileAtomically(".", "marchfield-league.html", HtmlBulletin(page), 0644, failure);
}

int PrintStandings(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
                   std::int64_t now) {
    std::optional<Board> board;
    if (const int status = ReadBoard(err, false, settings.boardName, board); status != status::kOk)
        return status;
    {
        // A printout makes no store where there is none.
        Store probe;
        // Only a missing store ends the command here. Any other trouble is left to OpenLeagueStore
        // below, which says it and picks the status; that call would also make the store, which is
        // why the probe comes first.
        if (probe.Open(settings.storePath, Store::Mode::kReadOnly, settings.busyMilliseconds) ==
            Store::OpenResult::kMissing) {
            SayFailure(err, probe.Failure());
            return status::kNoInput;
        }
    }
    OpenLeague open;
    if (const int status =
            OpenLeagueStore(err, settings.storePath, settings.busyMilliseconds, *board, open);
        status != status::kOk) {
        return status;
    }
    const std::optional<std::vector<StandingRow>> rows = open.league->Standings(settings.top);
    if (!rows) {
        SayFailure(err, open.league->Failure());
        return StoreFailureStatus(open.league->Busy());
    }
    std::string text;
    if (settings.format == RecordsFormat::kJson) {
        text = StandingsJson(*rows);
    } else {
        const BulletinPage page = PageOf(*open.league, *rows, settings.top, now);
        // Any format without a renderer of its own here falls through to the plain terminal table.
        text = settings.format == RecordsFormat::kAnsi   ? AnsiBulletin(page)
               : settings.format == RecordsFormat::kHtml ? HtmlBulletin(page)
                                                         : TerminalScores(page);
    }
    return PrintOut(out, text) ? status::kOk : status::kIoError;
}

}  // namespace marchfield::league
