/*
 * Takes a league command from nothing to an open league, and holds the output helpers it needs.
 * ReadBoard reads the configuration and then the key into a Board, and OpenLeagueStore uses that
 * Board to open the store and the league on top of it, so they run in that order. Each step writes
 * its own failure to the error stream and returns an exit status, so a caller need only stop at
 * the first one that is not kOk.
 */
#include "league/commands/LeagueBoard.h"

#include "platform/AsText.h"
#include "platform/ExitStatus.h"

namespace marchfield::league {

void SayFailure(std::FILE* err, const std::string& text) {
    const std::string line = "marchfield: " + AsText(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
}

// The flush is part of the check: with buffered output a full disk may show only there.
bool PrintOut(std::FILE* out, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

// Copies well-formed characters unchanged and puts question marks for the rest, so text from
// elsewhere cannot steer a terminal.
std::string PrintableUtf8(std::string_view text) {
    std::string printable;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The length follows from the lead byte's high bits: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte such as 0x82 standing alone gets 0 and counts as broken.
        std::size_t length = lead < 0x80         ? 1
                             : (lead >> 5) == 6  ? 2
                             : (lead >> 4) == 14 ? 3
                             : (lead >> 3) == 30 ? 4
                                                 : 0;
        bool whole = length != 0 && i + length <= text.size();
        // Keeps the lead's payload bits; each further byte adds six. C3 A9 gives 3, then 3 * 64 +
        // 41 = 233.
        std::uint32_t code = length == 1   ? lead
                             : length == 2 ? lead & 0x1f
                             : length == 3 ? lead & 0x0f
                                           : lead & 0x07;
        for (std::size_t k = 1; whole && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xc0) == 0x80;
            code = (code << 6) | (next & 0x3f);
        }
        // Catches a character written longer than needed, such as C0 AF for 0x2F, and values past
        // the end of Unicode.
        const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                              (length == 4 && (code < 0x10000 || code > 0x10ffff));
        const bool control = code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0) ||
                             (code >= 0xd800 && code < 0xe000);
        if (!whole || overlong || control) {
            // A control character is one mark, whatever its length; a broken byte one each.
            printable += '?';
            // C2 9B is a whole control character and gives one mark, while E2 82 at the end of the
            // text gives two.
            i += whole && !overlong ? length : 1;
            continue;
        }
        printable.append(text.substr(i, length));
        i += length;
    }
    return printable;
}

int ReadConfig(std::FILE* err, LeagueConfig& config) {
    ConfigResult result = ReadLeagueConfig(".");
    switch (result.status) {
        case ConfigResult::Status::kRead:
            config = std::move(result.config);
            return status::kOk;
        case ConfigResult::Status::kMissing:
            SayFailure(err, result.error.empty()
                                ? std::string("no league: ") + kConfigFileName + " is not there"
                                : result.error);
            return status::kNoInput;
        case ConfigResult::Status::kBad:
            SayFailure(err, result.error);
            return status::kConfig;
    }
    // Reached only if the status is none of those listed.
    return status::kSoftware;
}

// Fills board only when it returns kOk. With make set, a missing key is created instead of being
// an error.
int ReadBoard(std::FILE* err, bool make, const std::string& boardName,
              std::optional<Board>& board) {
    LeagueConfig config;
    if (const int status = ReadConfig(err, config); status != status::kOk) return status;
    KeyResult key = make ? MakeOrLoadKey(".") : LoadKey(".");
    if (key.status == KeyResult::Status::kMissing) {
        SayFailure(err, std::string("no key: ") + kKeyFileName +
                            " is not there (marchfield --league-init makes it)");
        return status::kNoInput;
    }
    // Also covers a result without a key, so the dereference below has one.
    if (key.status == KeyResult::Status::kFailed || !key.key) {
        SayFailure(err, key.failure);
        return status::kIoError;
    }
    board.emplace(Board{std::move(config), *key.key, boardName});
    return status::kOk;
}

int StoreFailureStatus(bool busy) {
    return busy ? status::kTryAgain : status::kIoError;
}

// On failure open.league may already be set though it never opened, so go by the status and not by
// the pointer.
int OpenLeagueStore(std::FILE* err, const std::string& storePath, int busyMilliseconds,
                    const Board& board, OpenLeague& open) {
    if (open.store.Open(storePath, Store::Mode::kWrite, busyMilliseconds) !=
        Store::OpenResult::kOpen) {
        SayFailure(err, open.store.Failure());
        return StoreFailureStatus(open.store.Busy());
    }
    open.league = std::make_unique<LeagueStore>(open.store, board);
    if (!open.league->Open()) {
        SayFailure(err, open.league->Failure());
        return StoreFailureStatus(open.league->Busy());
    }
    return status::kOk;
}

}  // namespace marchfield::league
