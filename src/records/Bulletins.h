// The hall of fame as the board shows it: an ANSI bulletin and a plain one in code page 437 with
// CR LF line ends, one self-contained web page, and the text --scores prints on a terminal. Names
// and cities are outside input: no control byte of theirs reaches a bulletin, and every column
// keeps its width whatever their length.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "records/Store.h"

namespace marchfield {

// The version this program was built as.
std::string BuiltVersion();

struct BulletinPage {
    std::string boardName;  // bytes, as PINEWOOD.CFG gives it
    std::string asOf;       // "YYYY-MM-DD HH:MM ZONE", local time
    int top = kDefaultTop;
    std::vector<FameEntry> entries;
    std::vector<RecentCampaign> recent;  // the latest first
    FameTotals totals;
    bool withTotals = true;  // false where the totals are not known (a league's standings)
    // The heading of the column beside the caller: where the caller is from ("Board" for a
    // league's standings, each entry's board in its `city`).
    std::string placeHeading = "City";
    // The board's FTN address once it is in a league, for the JSON printout; empty when none.
    std::string address;
    std::string version = BuiltVersion();  // the door's, for the page's footer
};

inline constexpr int kRecentCampaigns = 10;

std::string AnsiBulletin(const BulletinPage& page);
std::string PlainBulletin(const BulletinPage& page);
// The plain bulletin for a terminal: UTF-8 and LF line ends.
std::string TerminalScores(const BulletinPage& page);
// The page for the board's web site: one file, no scripts, nothing loaded from elsewhere; rows
// that stack on a narrow screen, so that no word is ever broken and nothing scrolls sideways.
std::string HtmlBulletin(const BulletinPage& page);

// Everything a bulletin shows, read from the store at one moment, with the hall of fame's
// generation (Store::HallOfFame); false when the store failed (its Failure() says why).
bool ReadBulletinPage(Store& store, int top, std::int64_t now, BulletinPage& page,
                      std::int64_t* generation = nullptr);

// Writes marchfield.ans, marchfield.asc and marchfield.html in `folder`, each through a
// temporary file in the same folder renamed over the old one, so a board never shows half a file.
// False with `failure` set when one could not be written.
bool WriteBulletins(const std::string& folder, const BulletinPage& page, std::string& failure);

// WriteBulletins in two steps, so that only the renames wait for the store's write lock: the
// bulletins rendered into temporary files (a bulletin whose bytes would not change is left out),
// then put in their places. Temporary files never put in place are removed.
struct PreparedBulletins {
    std::vector<std::pair<std::string, std::string>> moves;  // temporary file, bulletin
    PreparedBulletins() = default;
    PreparedBulletins(const PreparedBulletins&) = delete;
    PreparedBulletins& operator=(const PreparedBulletins&) = delete;
    ~PreparedBulletins();
};
bool PrepareBulletins(const std::string& folder, const BulletinPage& page,
                      PreparedBulletins& prepared, std::string& failure);
bool PutBulletinsInPlace(PreparedBulletins& prepared, std::string& failure);

}  // namespace marchfield
