/*
 * Lays the hall of fame out as lines of 79 glyphs and puts the bulletins into a folder. A page's
 * texts lose their control bytes and are fitted to the columns before colours, line ends or
 * terminal glyphs are added, so widths can be counted in bytes. The plain bulletin and the
 * terminal's scores share one set of lines; the ANSI one is drawn from the same columns and cells.
 * Writing takes two steps: changed bulletins go whole into temporary files, then these are renamed
 * into place. PreparedBulletins carries the temporary names from one step to the next and removes
 * those left over.
 */
#include "records/Bulletins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Cp437.h"
#include "records/Ranking.h"

#ifndef MARCHFIELD_VERSION
#error "MARCHFIELD_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace marchfield {

namespace {

constexpr std::size_t kWidth = 79;  // a line of 80 would wrap on many boards' terminals

struct Column {
    const char* heading;
    std::size_t width;
    bool right;
};

// Rank, caller, city, result, won, lost, campaigns, date: 79 glyphs with the blanks between.
constexpr Column kColumns[] = {
    {"Rank", 4, true}, {"Caller", 21, false}, {"City", 14, false}, {"Result", 11, false},
    {"Won", 3, true},  {"Lost", 4, true},     {"Games", 5, true},  {"Best on", 10, false},
};

// Bytes a board would take as controls are left out; the rest are the code page's glyphs.
std::string Printable(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Through unsigned char, since a plain char may be signed: byte 0xCD would then be
        // negative and be dropped as a control.
        if (byte >= 32 && byte != 127) text += c;
    }
    // Blanks are trimmed after the controls are gone, so a blank next to a dropped byte goes too.
    // A text of nothing but blanks and controls gives "".
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The caller's place is a city on a board's own bulletin and the board on a league's.
std::string HeadingOf(const BulletinPage& page, const Column& column) {
    // The column is known by its address, so callers must pass an element of kColumns by
    // reference; a copy would get its fixed heading instead.
    return &column == &kColumns[2] ? Printable(page.placeHeading) : std::string(column.heading);
}

// Exactly `width` glyphs: cut with a '~' where it is too long, padded with blanks.
std::string Fitted(std::string text, std::size_t width, bool right = false) {
    // The '~' takes the last place, so width must be at least 1. In the rank column of 4, "12."
    // becomes " 12." and "1000." becomes "100~".
    if (text.size() > width) {
        text.resize(width - 1);
        text += '~';
    }
    const std::string pad(width - text.size(), ' ');
    return right ? pad + text : text + pad;
}

std::string NameOf(const std::string& caller) {
    const std::string name = Printable(caller);
    return name.empty() ? "(no name)" : name;
}

std::string ResultOf(const RunOutcome& outcome) {
    return WordsOf(outcome.ending).result;
}

// The order must be that of kColumns: both layouts take the width and side of cell c from
// kColumns[c], and the ANSI one its colour from the same index.
std::vector<std::string> Cells(const FameEntry& entry, std::size_t rank) {
    return {std::to_string(rank) + ".",
            NameOf(entry.caller),
            Printable(entry.city),
            ResultOf(entry.best),
            std::to_string(entry.best.battlesWon),
            std::to_string(entry.best.battlesLost),
            std::to_string(entry.campaigns),
            Printable(entry.date)};
}

std::string Title(const BulletinPage& page) {
    const std::string tail = "Marchfield Hall of Fame";
    std::string board = Printable(page.boardName);
    if (board.empty()) return tail;
    // The 3 is for " - ". The tail has 23 glyphs, which leaves 79 - 23 - 3 = 53 for the board's
    // name, so the longest title fills the line exactly.
    const std::size_t room = kWidth - tail.size() - 3;
    if (board.size() > room) board = Fitted(board, room);
    return board + " - " + tail;
}

std::string Centred(const std::string& text) {
    // The text must not exceed kWidth, as the subtraction is unsigned. An odd blank falls on the
    // right: 20 glyphs get 59 / 2 = 29 blanks before them.
    return std::string((kWidth - text.size()) / 2, ' ') + text;
}

std::string Subtitle(const BulletinPage& page) {
    if (page.entries.empty()) return "No campaign has been finished yet.";
    const std::size_t count = page.entries.size();
    return (count == 1 ? std::string("The best general")
                       : "The best " + std::to_string(count) + " generals") +
           ", as of " + Printable(page.asOf);
}

// The plain layout, line by line, without line ends.
std::vector<std::string> PlainLines(const BulletinPage& page) {
    std::vector<std::string> lines;
    lines.push_back(Centred(Title(page)));
    lines.push_back(Centred(Subtitle(page)));
    lines.push_back(Centred(std::string(kRankingRule)));
    lines.emplace_back();
    // Without entries the page ends after the blank line, with no table heading.
    if (page.entries.empty()) return lines;
    std::string heading;
    for (const Column& column : kColumns) {
        // An empty heading marks the first column; this holds because the padded "Rank" is never
        // empty.
        if (!heading.empty()) heading += ' ';
        heading += Fitted(HeadingOf(page, column), column.width, column.right);
    }
    // Padding after the last column is cut: "Best on" is fitted to 10 glyphs and loses its 3
    // blanks again.
    lines.push_back(heading.substr(0, heading.find_last_not_of(' ') + 1));
    lines.push_back(std::string(kWidth, '-'));
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const std::vector<std::string> cells = Cells(page.entries[i], i + 1);
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) line += ' ';
            line += Fitted(cells[c], kColumns[c].width, kColumns[c].right);
        }
        lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    return lines;
}

// Colours that start with 0 reset first, which takes off the bold that a 1 in the cell before
// switched on. Without it the city would inherit the bold of the name.
const char* const kReset = "\x1b[0m";
const char* const kTitleColour = "\x1b[1;33m";
const char* const kHeadingColour = "\x1b[1;37m";
const char* const kRuleColour = "\x1b[0;34m";
const char* const kRankColour = "\x1b[0;37m";
const char* const kNameColour = "\x1b[1;36m";
const char* const kCityColour = "\x1b[0;32m";
const char* const kFigureColour = "\x1b[0;37m";

const char* ResultColour(RunEnding ending) {
    // Every ending is listed and there is no default, so a compiler that warns about switches can
    // point out an ending added later.
    switch (ending) {
        case RunEnding::kWarWon:
            return "\x1b[1;33m";
        case RunEnding::kWarLost:
            return "\x1b[1;31m";
        case RunEnding::kSurrendered:
        case RunEnding::kNotEnded:
        case RunEnding::kHungUp:
        case RunEnding::kTimeUp:
        case RunEnding::kInactivity:
        case RunEnding::kDumped:
        case RunEnding::kError:
        case RunEnding::kRefusedSecurity:
        case RunEnding::kRefusedRatio:
            break;
    }
    return "\x1b[0;35m";
}

// True only when the whole file was read and matches. Any failure on the way gives false, which
// merely has the bulletin written again.
bool SameBytes(const std::string& path, const std::string& bytes) {
    // Most runs change a bulletin's length too: only one of the same length is read.
    struct stat shown {};
    // lstat does not follow a symbolic link, so a link in the bulletin's place counts as different
    // and is replaced by the rename.
    if (::lstat(path.c_str(), &shown) != 0 || !S_ISREG(shown.st_mode) ||
        static_cast<std::size_t>(shown.st_size) != bytes.size()) {
        return false;
    }
    // The name may stand for something else by now: O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps the open from waiting on a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat found {};
    // Type and length are checked again on the open file itself, since the lstat spoke only for
    // the name.
    bool same = ::fstat(fd, &found) == 0 && S_ISREG(found.st_mode) &&
                static_cast<std::size_t>(found.st_size) == bytes.size();
    std::string held;
    if (same) {
        held.resize(bytes.size());
        std::size_t got = 0;
        while (got < held.size()) {
            const ssize_t n = ::read(fd, held.data() + got, held.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // A file that became shorter ends the loop early, and got then falls short of the
            // expected length.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        same = got == held.size() && held == bytes;
    }
    ::close(fd);
    return same;
}

// The bytes in a temporary file beside the bulletin's place, to be renamed into it.
bool WriteBeside(const std::string& folder, const std::string& name, const std::string& bytes,
                 PreparedBulletins& prepared, std::string& failure) {
    const std::string target = folder + "/" + name;
    // A bulletin whose bytes would not change is left as it is.
    if (SameBytes(target, bytes)) return true;
    // The temporary file lies in the same folder because rename cannot cross file systems.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    // mkstemp writes the real name over the X's, so temporary names the file from here on. The
    // file starts out readable by its owner alone, hence the fchmod.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        failure = "bulletin '" + target + "' cannot be written: " + std::strerror(errno);
        return false;
    }
    // Bulletins are public: the board and its web server read them.
    bool good = ::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) == 0;
    std::size_t written = 0;
    while (good && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            good = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // errno is kept before close can change it. A write that returns 0 need not set it, so EIO
    // stands in for a zero.
    const int writeFailure = good ? 0 : (errno != 0 ? errno : EIO);
    // close may be the first to report a failed write, so its failure counts as well.
    if (::close(fd) != 0 && good) good = false;
    if (good) {
        // Only a file written and closed without error is handed over; from here prepared has to
        // move or remove it.
        prepared.moves.emplace_back(temporary, target);
        return true;
    }
    // With no write failure noted it was close that failed, and errno is its own. It is read
    // before unlink can overwrite it.
    const int failureNumber = writeFailure != 0 ? writeFailure : errno;
    ::unlink(temporary.c_str());
    failure = "bulletin '" + target + "' cannot be written: " + std::strerror(failureNumber);
    return false;
}

}  // namespace

std::string BuiltVersion() {
    return MARCHFIELD_VERSION;
}

std::string PlainBulletin(const BulletinPage& page) {
    std::string text;
    for (const std::string& line : PlainLines(page)) text += line + "\r\n";
    return text;
}

std::string TerminalScores(const BulletinPage& page) {
    std::string text;
    for (const std::string& line : PlainLines(page)) {
        // Glyphs are converted after the layout is done, so one that takes several bytes on the
        // terminal does not shift the columns.
        for (const char c : line) text += Cp437Glyph(static_cast<unsigned char>(c));
        text += '\n';
    }
    return text;
}

std::string AnsiBulletin(const BulletinPage& page) {
    const std::string rule = std::string(kWidth, '\xcd');  // the code page's double rule
    std::string text = std::string(kReset) + "\x1b[2J\x1b[H";
    text += kTitleColour + Centred(Title(page)) + kReset + "\r\n";
    text += kRuleColour + rule + kReset + "\r\n";
    text += kHeadingColour + Centred(Subtitle(page)) + kReset + "\r\n";
    text += kRuleColour + Centred(std::string(kRankingRule)) + kReset + "\r\n\r\n";
    if (!page.entries.empty()) {
        std::string heading;
        for (const Column& column : kColumns) {
            if (!heading.empty()) heading += ' ';
            heading += Fitted(HeadingOf(page, column), column.width, column.right);
        }
        text += kHeadingColour + heading + kReset + "\r\n";
        text += kRuleColour + std::string(kWidth, '\xc4') + kReset + "\r\n";
    }
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const FameEntry& entry = page.entries[i];
        const std::vector<std::string> cells = Cells(entry, i + 1);
        // One colour per cell, in the order of Cells; only the result's depends on the entry.
        const char* colours[] = {
            kRankColour,   kNameColour,   kCityColour,   ResultColour(entry.best.ending),
            kFigureColour, kFigureColour, kFigureColour, kFigureColour};
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c > 0) line += ' ';
            // The cell is fitted before its colour is put in front, since Fitted would count the
            // escape sequence as glyphs.
            line += colours[c] + Fitted(cells[c], kColumns[c].width, kColumns[c].right);
        }
        text += line + kReset + "\r\n";
    }
    text += kRuleColour + rule + kReset + "\r\n";
    return text;
}

// Removes the temporary files of a preparation that was given up. After PutBulletinsInPlace the
// list is empty and nothing is left to do.
PreparedBulletins::~PreparedBulletins() {
    for (const auto& [temporary, target] : moves) ::unlink(temporary.c_str());
}

// Stops at the first failure and leaves the bulletins in place untouched. Temporary files already
// made stay listed in prepared, whose destructor removes them.
bool PrepareBulletins(const std::string& folder, const BulletinPage& page,
                      PreparedBulletins& prepared, std::string& failure) {
    return WriteBeside(folder, "marchfield.ans", AnsiBulletin(page), prepared, failure) &&
           WriteBeside(folder, "marchfield.asc", PlainBulletin(page), prepared, failure) &&
           WriteBeside(folder, "marchfield.html", HtmlBulletin(page), prepared, failure);
}

bool PutBulletinsInPlace(PreparedBulletins& prepared, std::string& failure) {
    bool good = true;
    for (const auto& [temporary, target] : prepared.moves) {
        // A rename replaces the old bulletin in one step, so a reader finds either the old file or
        // the new one whole. After a failure no more are moved: if the second of three fails, the
        // first stays new and the temporaries of the other two are removed.
        if (good && ::rename(temporary.c_str(), target.c_str()) != 0) {
            failure = "bulletin '" + target + "' cannot be written: " + std::strerror(errno);
            good = false;
        }
        if (!good) ::unlink(temporary.c_str());
    }
    // The names are used up; clearing them keeps the destructor from unlinking them again.
    prepared.moves.clear();
    return good;
}

bool WriteBulletins(const std::string& folder, const BulletinPage& page, std::string& failure) {
    PreparedBulletins prepared;
    return PrepareBulletins(folder, page, prepared, failure) &&
           PutBulletinsInPlace(prepared, failure);
}

}  // namespace marchfield
