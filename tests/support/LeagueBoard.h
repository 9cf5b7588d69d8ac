// One board of a league as the end-to-end tests run it: the door's folder (PINEWOOD.CFG,
// LEAGUE.CFG, its store and key), its own binkd, campaigns finished by callers on the real door,
// and the door's league commands run on the folder.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/Binkd.h"

namespace marchfield::test {

// What one run of the real binary did.
struct ProgramRun {
    int status = -1;  // -1: killed at the time-out, or never started
    std::string out;
    std::string err;
};

// Runs MARCHFIELD_BINARY with `arguments` (no shell), standard input on /dev/null, and waits for
// it (killed after a generous time-out).
ProgramRun RunBinary(const std::vector<std::string>& arguments);

// `--format=json`'s array of flat objects, each as field -> value (strings unescaped, numbers as
// written). Empty when the text is not such an array; `ok` says whether it was.
std::vector<std::map<std::string, std::string>> JsonRows(const std::string& text,
                                                         bool* ok = nullptr);

// How a caller's campaign goes on the real door.
enum class Play {
    kSurrender,         // no instructions, nothing spent, surrender at the first battle: 0-0
    kWinThenSurrender,  // the first battle won, surrender at the second: 1-0
};

// A campaign a board's door finished, as the standings must show it.
struct FinishedCampaign {
    std::string address;  // the board's
    std::string board;    // its name
    std::string caller;   // as the standings spell it (UTF-8)
    int won = 0, lost = 0;
    std::string outcome;  // won, lost or surrendered
    // The day (UTC, YYYY-MM-DD) before the campaign started and after it ended: its date is one
    // of the two.
    std::string dayBefore, dayAfter;
};

class LeagueBoard {
  public:
    // Makes root/door (with PINEWOOD.CFG naming `name`) and root/binkd; nothing runs yet.
    LeagueBoard(const std::filesystem::path& root, std::string name, std::string address, int zone,
                bool hub);

    const std::string& Name() const { return name_; }
    const std::string& Address() const { return address_; }
    bool IsHub() const { return hub_; }
    std::filesystem::path Door() const { return root_ / "door"; }
    const std::filesystem::path& Root() const { return root_; }
    BinkdMailer& Mailer() { return *mailer_; }

    // The real binary with -C on the door's folder first.
    ProgramRun Run(const std::vector<std::string>& arguments) const;

    // LEAGUE.CFG: the league's name, this board's role and address, the hub (and its key on a
    // member), the mailer's outbound and both its inbounds.
    void WriteLeagueConfig(const std::string& league, const std::string& hubAddress,
                           const std::string& hubKey) const;

    // `caller` (code page 437 bytes, as the board's drop file gives it) plays a campaign on the
    // real door in this board's folder; `shownAs` is how the standings spell the name.
    FinishedCampaign Finish(const std::string& caller, const std::string& shownAs, Play play);

  private:
    std::filesystem::path root_;
    std::string name_;
    std::string address_;
    bool hub_;
    std::unique_ptr<BinkdMailer> mailer_;
    int node_ = 0;  // the last node a caller played on
};

}  // namespace marchfield::test
