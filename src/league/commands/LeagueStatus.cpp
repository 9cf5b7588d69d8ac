/*
 * Gathers the league's state into one text and prints it in a single write at the end, so a
 * failure of the store or the spool gives an error line and no half report. Members, peers and
 * holdings come from the store; the peers then lead to the spool folders and flow files that show
 * what is still waiting. The folders of packets kept aside are only counted.
 */
#include "league/commands/LeagueStatus.h"

#include <ctime>
#include <map>

#include "league/commands/LeagueBoard.h"
#include "league/mail/Bso.h"
#include "league/mail/KeptAside.h"
#include "league/mail/Spool.h"
#include "platform/ExitStatus.h"

namespace marchfield::league {

namespace {

std::string UtcTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    // The text, such as "1970-01-01 00:00 UTC", takes 20 characters and an end mark, so 32 bytes
    // leave room for a longer year.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

// The width includes the gap before the next column. Text that fills or passes it still gets one
// blank, so two columns never run together.
std::string Padded(const std::string& text, std::size_t width) {
    // Widths count bytes: a name of other letters only shifts its own line.
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string Count(std::int64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Small sizes are exact and larger ones are rounded to the nearest KB: 10239 stays "10239 bytes",
// and 10752 becomes (10752 + 512) / 1024, "11 KB".
std::string Size(std::int64_t bytes) {
    if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
    return std::to_string((bytes + 512) / 1024) + " KB";
}

}  // namespace

int PrintStatus(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
                std::int64_t) {
    std::optional<Board> board;
    if (const int status = ReadBoard(err, false, settings.boardName, board); status != status::kOk)
        return status;
    OpenLeague open;
    if (const int status =
            OpenLeagueStore(err, settings.storePath, settings.busyMilliseconds, *board, open);
        status != status::kOk) {
        return status;
    }
    const auto members = open.league->Members();
    // Each question is asked only when the one before it was answered, so Failure() and Busy()
    // below still speak of the call that failed. Holdings being set also proves that members and
    // peers are set, and all three are dereferenced from there on.
    const auto peers = members ? open.league->Peers() : std::nullopt;
    const auto holdings = peers ? open.league->Holdings() : std::nullopt;
    if (!holdings) {
        SayFailure(err, open.league->Failure());
        return StoreFailureStatus(open.league->Busy());
    }
    const LeagueConfig& config = board->config;
    const bool hub = config.role == Role::kHub;
    std::string text = "league " + config.league + ": " + (hub ? "hub " : "member ") +
                       config.address.Text() +
                       (hub ? std::string() : ", hub " + config.hub.Text()) + "\n";

    // Keyed by the address as text, to match each member with its peer entry. A time of 0 stands
    // for a peer that was never heard from.
    std::map<std::string, std::int64_t> heard;
    for (const PeerState& peer : *peers) heard[peer.peer.address.Text()] = peer.lastHeard;
    // The list's version is the highest version of its entries, removed ones included, and 0 for
    // an empty list.
    std::int64_t version = 0;
    for (const Member& member : *members) version = std::max(version, member.version);
    text += "members (list version " + std::to_string(version) + "):\n";
    if (members->empty()) text += "  none yet\n";
    for (const Member& member : *members) {
        std::string state;
        // The order of these cases matters. Removal comes before everything else, this board is
        // known by its key and not by its address, and a member that is not a peer of this board
        // has no last-heard time, so the date it joined is shown instead.
        if (member.removed) {
            state = "removed " + UtcTime(member.since);
        } else if (member.key == board->key.Public()) {
            state = "this board";
        } else if (const auto found = heard.find(member.address.Text()); found != heard.end()) {
            state = found->second == 0 ? "never heard from"
                                       : "last heard from " + UtcTime(found->second);
        } else {
            state = "member since " + UtcTime(member.since);
        }
        // Put in front of whatever state was found, as in "hub, never heard from"; a removed entry
        // at the hub's address does not get it.
        if (member.address == config.hub && !member.removed) state = "hub, " + state;
        text += "  " + Padded(member.address.Text(), 14) +
                Padded(PrintableUtf8(member.boardName), 24) + state + "\n";
    }
    // A member that has not yet had the hub's list still hears from its hub.
    if (!hub && members->empty()) {
        for (const PeerState& peer : *peers) {
            text += "  " + Padded(peer.peer.address.Text(), 14) + Padded("(the hub)", 24) +
                    (peer.lastHeard == 0 ? "never heard from"
                                         : "last heard from " + UtcTime(peer.lastHeard)) +
                    "\n";
        }
    }

    text += "records held:\n";
    if (holdings->empty()) text += "  none yet\n";
    for (const OriginHolding& origin : *holdings) {
        // A zone of 0 marks an origin with no usable address, so words are printed in place of the
        // number.
        const std::string address =
            origin.address.zone == 0 ? "(not listed)" : origin.address.Text();
        std::string held = Count(origin.records, "record", "records");
        if (origin.upTo > 0) held += ", every one of 1.." + std::to_string(origin.upTo);
        // Sequence upTo + 1 is the first one missing, and highest itself is held, so the gap can
        // reach no further than highest - 1. With upTo 5 and highest 9 the text is "waiting for
        // 6..8"; with highest 7 the difference is only 2 and just 6 is named.
        if (origin.highest > origin.upTo) {
            held += "; gap: waiting for " + std::to_string(origin.upTo + 1) +
                    (origin.highest - origin.upTo > 2 ? ".." + std::to_string(origin.highest - 1)
                                                      : std::string()) +
                    " (holds up to " + std::to_string(origin.highest) + ")";
        }
        text +=
            "  " + Padded(address, 14) + Padded(PrintableUtf8(origin.boardName), 24) + held + "\n";
    }

    text += "waiting to be sent:\n";
    const Spool spool(std::string(kLeagueFolder) + "/spool");
    bool anyWaiting = false;
    for (const PeerState& peer : *peers) {
        const NodeAddress node{peer.peer.address.zone, peer.peer.address.net,
                               peer.peer.address.node, peer.peer.address.point};
        std::string failure;
        // An empty optional means the folder could not be read and ends the command; an empty list
        // only means that nothing waits for this peer.
        const auto waiting = spool.WaitingEntries(node, failure);
        if (!waiting) {
            SayFailure(err, failure);
            return status::kIoError;
        }
        if (waiting->empty()) continue;
        anyWaiting = true;
        const auto named =
            FilesNamedIn(FlowPathsOf(config.outbound, config.address.zone, node).flow);
        // The names in the flow file are compared with full paths, so the spool's relative folder
        // has to be made absolute or no packet would count as handed over.
        const std::string folder = AbsolutePath(spool.PeerFolder(node));
        std::int64_t bytes = 0;
        int handed = 0;
        for (const FolderEntry& entry : *waiting) {
            bytes += entry.size;
            for (const std::string& file : named) handed += file == folder + "/" + entry.name;
        }
        // Packets in the spool that the flow file does not name yet. With 3 waiting and 2 named,
        // the line ends with "1 not yet in the flow file".
        const int left = static_cast<int>(waiting->size()) - handed;
        // The "  to " takes three bytes more than the usual indent, so the address is padded to 11
        // here and not 14, which keeps the next column in line with the sections above.
        text +=
            "  to " + Padded(peer.peer.address.Text(), 11) +
            Count(static_cast<std::int64_t>(waiting->size()), "packet", "packets") + " (" +
            Size(bytes) + ")" +
            (left == 0 ? ", handed to the mailer"
                       : ", " + std::to_string(left) + " not yet in the flow file (node busy)") +
            "\n";
    }
    if (!anyWaiting) text += "  nothing\n";

    std::string failure;
    // These two are only listed here; the status command neither adds to the folders nor prunes
    // them.
    const KeptAside refused(std::string(kLeagueFolder) + "/refused", 0, 0);
    const KeptAside held(std::string(kLeagueFolder) + "/held", 0, 0);
    const auto refusedPackets = refused.Kept(failure);
    const auto heldPackets = held.Kept(failure);
    // A folder that cannot be listed counts as empty, so the report is still printed, and the
    // section is left out when both counts are 0.
    const std::size_t refusedCount = refusedPackets ? refusedPackets->size() : 0;
    const std::size_t heldCount = heldPackets ? heldPackets->size() : 0;
    if (refusedCount + heldCount > 0) {
        text +=
            "kept aside: " +
            Count(static_cast<std::int64_t>(refusedCount), "refused packet", "refused packets") +
            " in league/refused, " +
            Count(static_cast<std::int64_t>(heldCount), "packet", "packets") +
            " of a newer format in league/held\n";
    }
    return PrintOut(out, text) ? status::kOk : status::kIoError;
}

}  // namespace marchfield::league
