// --league-init, --league-add and --league-remove: the board's key and member line, and the
// hub's member list.
#include "league/commands/LeagueMembers.h"

#include <cctype>

#include "league/commands/LeagueBoard.h"
#include "league/commands/LeagueStandings.h"
#include "platform/ExitStatus.h"

namespace marchfield::league {

namespace {

// League names match without regard to letter case, so "Pinenet" and "PINENET" are one league. The
// sizes are compared first so that b[i] stays in range, and each byte goes through unsigned char
// because toupper is undefined for negative values.
bool SameLeague(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The hub's list may only change on the hub: a member's own list is the hub's, as signed.
int OnTheHub(std::FILE* err, const Board& board, const std::string& given) {
    if (board.config.role == Role::kHub) return status::kOk;
    SayFailure(err, "'" + given + "' is for the league's hub; this board is a member of " +
                        board.config.league + " (the hub is " + board.config.hub.Text() + ")");
    return status::kUsage;
}

}  // namespace

// Needs neither the store nor the hub's role, so a board can run it before it belongs to any list.
// Running it again prints the line for the key already there, since ReadBoard makes one only when
// it finds none.
int InitLeague(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err) {
    std::optional<Board> board;
    if (const int status = ReadBoard(err, true, settings.boardName, board); status != status::kOk)
        return status;
    MemberLine line;
    line.league = board->config.league;
    line.address = board->config.address;
    line.key = board->key.Public();
    // The board's name is held in code page 437 bytes while the member line is UTF-8, so it is
    // converted before the line is put together.
    line.boardName = Cp437ToUtf8(board->boardName);
    return PrintOut(out, MemberLineText(line) + "\n") ? status::kOk : status::kIoError;
}

// Checks run from the cheapest to the one that changes something: the board, its role, the member
// line, the league's name, and only then the store. A mistyped line therefore ends with the usage
// status before any store is opened.
int AddMember(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
              std::int64_t now) {
    std::optional<Board> board;
    if (const int status = ReadBoard(err, false, settings.boardName, board); status != status::kOk)
        return status;
    if (const int status = OnTheHub(err, *board, settings.options.given); status != 0) {
        return status;
    }
    std::string why;
    const std::optional<MemberLine> line = ParseMemberLine(settings.options.argument, &why);
    if (!line) {
        SayFailure(err, "not a member line: " + why);
        return status::kUsage;
    }
    if (!SameLeague(line->league, board->config.league)) {
        SayFailure(err, "the member line is for the league " + line->league + ", not " +
                            board->config.league);
        return status::kUsage;
    }
    // Opening makes a store when there is none, so it waits until the line has been parsed and
    // found to be for this league.
    OpenLeague open;
    if (const int status =
            OpenLeagueStore(err, settings.storePath, settings.busyMilliseconds, *board, open);
        status != status::kOk) {
        return status;
    }
    // An empty result is a failure of the store, and Busy() decides between the status for trying
    // again later and the one for a real fault.
    const std::optional<Member> member = open.league->AddMember(*line, now);
    if (!member) {
        SayFailure(err, open.league->Failure());
        return StoreFailureStatus(open.league->Busy());
    }
    std::string failure;
    // The new member is already in the store here. When a bulletin cannot be written the command
    // ends with an I/O status, but nothing takes the member out again.
    if (!WriteLeagueBulletins(*open.league, settings.top, now, failure)) {
        SayFailure(err, failure);
        return status::kIoError;
    }
    return PrintOut(out, "league " + board->config.league + ": added " + member->address.Text() +
                             " " + PrintableUtf8(member->boardName) +
                             " to the member list (version " + std::to_string(member->version) +
                             ")\n")
               ? status::kOk
               : status::kIoError;
}

int RemoveMember(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
                 std::int64_t now) {
    std::optional<Board> board;
    if (const int status = ReadBoard(err, false, settings.boardName, board); status != status::kOk)
        return status;
    if (const int status = OnTheHub(err, *board, settings.options.given); status != 0) {
        return status;
    }
    const std::optional<FtnAddress> address = ParseFtnAddress(settings.options.argument);
    if (!address) {
        SayFailure(err, "'" + settings.options.argument +
                            "' is not an FTN address (zone:net/node or zone:net/node.point)");
        return status::kUsage;
    }
    // OnTheHub has passed, so this board is the hub and its own address is the hub's. Refusing it
    // here keeps the hub in its own list.
    if (*address == board->config.address) {
        SayFailure(err, "the hub " + address->Text() + " cannot leave its own league");
        return status::kUsage;
    }
    OpenLeague open;
    if (const int status =
            OpenLeagueStore(err, settings.storePath, settings.busyMilliseconds, *board, open);
        status != status::kOk) {
        return status;
    }
    const std::optional<std::vector<Member>> members = open.league->Members();
    if (!members) {
        SayFailure(err, open.league->Failure());
        return StoreFailureStatus(open.league->Busy());
    }
    // Removed members stay in the list with a mark, so the address alone is not enough. Removing
    // the same address twice finds only the marked entry the second time and ends with the usage
    // status.
    bool listed = false;
    for (const Member& member : *members) listed |= member.address == *address && !member.removed;
    if (!listed) {
        SayFailure(err, "no member of " + board->config.league + " at " + address->Text());
        return status::kUsage;
    }
    // Runs only after the list showed a current member at the address, so a false here is treated
    // as the store's failure and not as an unknown address.
    if (!open.league->RemoveMember(*address, now)) {
        SayFailure(err, open.league->Failure());
        return StoreFailureStatus(open.league->Busy());
    }
    std::string failure;
    // The bulletins are redrawn before the success line, so that line appears only when both the
    // removal and the bulletins went through.
    if (!WriteLeagueBulletins(*open.league, settings.top, now, failure)) {
        SayFailure(err, failure);
        return status::kIoError;
    }
    return PrintOut(out, "league " + board->config.league + ": removed " + address->Text() +
                             " from the member list\n")
               ? status::kOk
               : status::kIoError;
}

}  // namespace marchfield::league
