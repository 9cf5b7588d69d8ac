/*
 * Runs one league step from start to end: it numbers the board's own records, takes in packets,
 * redraws the bulletins when something changed, and writes and hands over what is due to each
 * peer. Step carries the board, the open store and the running totals through all of this, and
 * TakeAll and SendDue end it by returning false with the exit status set. Run keeps the step lock
 * around the work on the store and the spool. Packets are taken before any are sent, so sending
 * works from the store as the new packets left it.
 */
#include "league/commands/LeagueStep.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "league/commands/LeagueBoard.h"
#include "league/commands/LeagueStandings.h"
#include "league/mail/Bso.h"
#include "league/mail/FileSystem.h"
#include "league/mail/Inbound.h"
#include "league/mail/KeptAside.h"
#include "league/mail/PacketFile.h"
#include "league/mail/Spool.h"
#include "league/mail/StepLock.h"
#include "platform/ExitStatus.h"

namespace marchfield::league {

namespace {

constexpr std::int64_t kDay = 24 * 3600;
// At most this many reasons are named in the step's line; the rest are counted.
constexpr std::size_t kReasonsNamed = 3;
// The peers the line names one by one; more are counted.
constexpr std::size_t kPeersNamed = 3;

std::string Count(std::int64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

NodeAddress NodeOf(const FtnAddress& address) {
    return {address.zone, address.net, address.node, address.point};
}

// A packet's name: eight letters and digits and the league's extension, in any letter case.
bool PacketName(std::string_view name) {
    const std::string_view extension = kPacketExtension;
    // Fixes the whole shape at once: eight characters, the dot, then the extension. The loops
    // below index without further checks because of it.
    if (name.size() != 9 + extension.size() || name[8] != '.') return false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    }
    for (std::size_t i = 0; i < extension.size(); ++i) {
        // Only the name's letter is lowered, so kPacketExtension has to be in lower case itself.
        if (std::tolower(static_cast<unsigned char>(name[9 + i])) != extension[i]) return false;
    }
    return true;
}

// The sender and serial a packet's head line names ("P SENDER RECIPIENT LEAGUE SERIAL ..."),
// read without checking anything: only to take packets in the order their sender wrote them
// (a mailer delivers them in any order, and their names say nothing of it), so that the member
// list a packet brings is in before the records of the boards it adds. The packet is checked
// whole when it is taken.
struct SentOrder {
    std::string sender;
    std::int64_t serial = 0;
    // False when the head could not be made out; such packets are taken after the ones with a
    // known order.
    bool known = false;
};

SentOrder SentOrderOf(const std::string& path) {
    SentOrder order;
    std::string failure;
    bool whole = false;
    // The head line is the second line of the file, so reading room for two lines from the front
    // is enough, however large the packet is.
    const std::optional<std::string> head =
        ReadRegularFile(path, 2 * kFirstLineLimit, whole, failure);
    if (!head) return order;
    const std::size_t first = head->find('\n');
    if (first == std::string::npos) return order;
    // When the second newline is missing, the length comes out larger than what is left and substr
    // stops at the end of the text.
    const std::string line = head->substr(first + 1, head->find('\n', first + 1) - first - 1);
    std::vector<std::string> fields;
    std::size_t at = 0;
    // Splits at single blanks and stops after five fields, since nothing behind the serial is
    // used. Two blanks in a row give an empty field.
    while (fields.size() < 5 && at <= line.size()) {
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    // The digits-only test keeps stoll from throwing on other text, and the limit of 18 digits
    // keeps the value within 64 bits, whose largest signed number has 19.
    if (fields.size() < 5 || fields[0] != "P" || fields[4].empty() || fields[4].size() > 18 ||
        fields[4].find_first_not_of("0123456789") != std::string::npos) {
        return order;
    }
    order.sender = fields[1];
    order.serial = std::stoll(fields[4]);
    order.known = true;
    return order;
}

void OrderAsSent(std::vector<InboundPacket>& packets) {
    std::vector<std::pair<SentOrder, InboundPacket>> ordered;
    // Each file's head is read once here and kept beside its packet, so the sort does not go back
    // to the disk for every comparison.
    for (InboundPacket& packet : packets) {
        ordered.emplace_back(SentOrderOf(packet.path), std::move(packet));
    }
    // Packets with a known order come first, grouped by sender and then by rising serial. Senders
    // compare as text, so 1:1/10 comes before 1:1/2, but only the order within one sender matters.
    // Packets of unknown order all compare equal, and the stable sort leaves them as they were
    // found.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        if (a.first.known != b.first.known) return a.first.known;
        if (a.first.sender != b.first.sender) return a.first.sender < b.first.sender;
        return a.first.serial < b.first.serial;
    });
    packets.clear();
    for (auto& [order, packet] : ordered) packets.push_back(std::move(packet));
}

// What the step has done so far, summed over both calls of TakeAll and turned into the words of
// the step's one line.
struct Totals {
    int packets = 0, newRecords = 0, alreadyHeld = 0, refused = 0, conflicts = 0, members = 0;
    int held = 0, heldVersion = 0, numbered = 0;
    std::vector<std::string> reasons;  // distinct, in the order met
    std::map<std::string, int> reasonCounts;

    void Add(const TakeResult& result) {
        ++packets;
        newRecords += result.newRecords;
        alreadyHeld += result.alreadyHeld;
        refused += result.refused;
        conflicts += result.conflicts;
        members += result.newMembers;
        for (const std::string& reason : result.refusals) {
            // The count is 0 only the first time a reason is met, so each reason enters the list
            // once, however many packets repeat it.
            if (reasonCounts[reason]++ == 0) reasons.push_back(reason);
        }
    }

    // Five different reasons give ": first; second; third; 2 more". With none the text is empty,
    // so it can be appended without a test.
    std::string Reasons() const {
        std::string text;
        for (std::size_t i = 0; i < reasons.size() && i < kReasonsNamed; ++i) {
            text += (i == 0 ? ": " : "; ") + reasons[i];
        }
        if (reasons.size() > kReasonsNamed) {
            text += "; " + std::to_string(reasons.size() - kReasonsNamed) + " more";
        }
        return text;
    }

    // The first two counts are named even when they are 0; the others appear only when there is
    // something to tell. Two packets might read "took 2 packets (5 new records, 1 already held)".
    std::string Took() const {
        if (packets == 0 && held == 0) return "took no packets";
        std::string text = "took " + Count(packets, "packet", "packets");
        std::vector<std::string> parts = {Count(newRecords, "new record", "new records"),
                                          std::to_string(alreadyHeld) + " already held"};
        if (members > 0)
            parts.push_back(Count(members, "member-list entry", "member-list entries"));
        // A conflict alone opens this part as well, and then reads "0 refused, 1 conflict"
        // followed by the reasons.
        if (refused + conflicts > 0) {
            std::string refusedText = std::to_string(refused) + " refused";
            if (conflicts > 0) refusedText += ", " + Count(conflicts, "conflict", "conflicts");
            parts.push_back(refusedText + Reasons());
        }
        text += " (";
        for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
        text += ")";
        if (held > 0) {
            text += ", held " + Count(held, "packet", "packets") + " of format version " +
                    std::to_string(heldVersion) + " unopened in league/held";
        }
        return text;
    }
};

struct Step {
    // Held by reference, so the caller's settings must outlive the step.
    const LeagueCommandSettings& settings;
    std::FILE* out;
    std::FILE* err;
    std::int64_t now;
    Board board;
    OpenLeague open;
    Totals totals;
    // The age limit is kept in seconds, hence the days times kDay. Run prunes this folder but not
    // the held one, whose packets wait until the door can read them.
    KeptAside refused{std::string(kLeagueFolder) + "/refused", kRefusedDays* kDay, kRefusedBytes};
    KeptAside held{std::string(kLeagueFolder) + "/held", 0, 0};
    Spool spool{std::string(kLeagueFolder) + "/spool"};

    // Takes the packets found in one place; false (with the status set) when the store failed,
    // which ends the step with every later packet left where it is.
    bool TakeAll(const std::vector<InboundPacket>& packets, bool fromHeld, int& status) {
        for (const InboundPacket& packet : packets) {
            PacketFile file;
            std::string failure;
            if (!file.Open(packet.path, failure)) continue;  // gone since, or never a file
            const TakeResult result = TakePacket(*open.league, file, now);
            // Tested before the file is touched: the packet stays in its place, and the next step
            // can take it again.
            if (result.busy || result.storeFailed) {
                SayFailure(err, result.failure.empty() ? open.league->Failure() : result.failure);
                status = StoreFailureStatus(result.busy);
                return false;
            }
            // Mail that is not this league's is neither moved, removed nor counted, so whatever
            // else uses the same inbound still finds it.
            if (result.notLeague || result.otherLeague) continue;
            if (result.held) {
                // Still too new for this door. The packet is already in the held folder, so it
                // stays there and is not counted a second time.
                if (fromHeld) continue;
                if (!held.Keep(packet.path, packet.name, now, failure)) {
                    SayFailure(err, failure);
                    status = status::kIoError;
                    return false;
                }
                ++totals.held;
                totals.heldVersion = std::max(totals.heldVersion, result.heldVersion);
                continue;
            }
            // Has to come before the file is kept or removed, since a packet read only in part
            // must not be let go.
            if (file.ReadFailed()) {
                // What was read is in; the file stays for the next step to read again.
                totals.Add(result);
                continue;
            }
            // Neither taken nor refused for a stated reason, so there is nothing to report and the
            // file is left alone.
            if (!result.taken && result.refusals.empty()) continue;
            totals.Add(result);
            // A packet with anything refused in it is kept for the sysop to look into.
            const bool anyRefused = !result.taken || result.refused + result.conflicts > 0;
            // A packet from the held folder goes back to its original name first, so that name and
            // not the held one is passed on to the refused folder.
            const std::string name = fromHeld ? KeptAside::OriginalName(packet.name) : packet.name;
            // The file is let go only after TakePacket has finished with it. A failure here ends
            // the step, because a packet left behind would be taken again each time.
            const bool kept = anyRefused ? refused.Keep(packet.path, name, now, failure)
                                         : RemoveFile(packet.path, failure);
            if (!kept) {
                SayFailure(err, failure);
                status = status::kIoError;
                return false;
            }
        }
        return true;
    }

    // Packets held back for a newer format: this door may read them now.
    std::vector<InboundPacket> HeldPackets() {
        std::vector<InboundPacket> packets;
        std::string failure;
        const auto kept = held.Kept(failure);
        // An unreadable held folder gives no packets and no message, and the step goes on with the
        // inbound.
        if (!kept) return packets;
        for (const FolderEntry& entry : *kept) {
            packets.push_back({held.Folder() + "/" + entry.name, entry.name, entry.size});
        }
        return packets;
    }

    // The order of the parts is fixed: the configuration names the folders, the league folder
    // holds the lock file, and the lock is taken before the store is opened. A failure returns at
    // once, and what was done up to then stays done.
    int Run() {
        std::optional<Board> read;
        if (const int status = ReadBoard(err, false, settings.boardName, read);
            status != status::kOk)
            return status;
        board = std::move(*read);
        const std::string league = "league " + board.config.league;
        std::string failure;
        // The lock file lies in this folder, so the folder must exist before the lock can be
        // taken.
        if (!MakeFolders(kLeagueFolder, failure)) {
            SayFailure(err, failure);
            return status::kIoError;
        }
        // Declared at the level of the whole method, so it lives through every later part of the
        // step and not just through the switch.
        StepLock lock;
        switch (lock.Take(std::string(kLeagueFolder) + "/step.lock", settings.stepWaitSeconds,
                          failure)) {
            case StepLock::Result::kTaken:
                break;
            case StepLock::Result::kBusy:
                SayFailure(err, league + ": another league step is running on this board");
                return status::kTryAgain;
            case StepLock::Result::kFailed:
                SayFailure(err, failure);
                return status::kIoError;
        }
        if (const int status =
                OpenLeagueStore(err, settings.storePath, settings.busyMilliseconds, board, open);
            status != status::kOk) {
            return status;
        }
        // Own records get their numbers before anything is sent, so this same step can already
        // work with them. A result of 0 means none were new; only an empty result is a failure.
        const std::optional<int> numbered = NumberOwnRecords(*open.league, now);
        if (!numbered) {
            SayFailure(err, open.league->Failure());
            return StoreFailureStatus(open.league->Busy());
        }
        totals.numbered = *numbered;

        int status = status::kOk;
        // The held folder is listed before the inbounds are taken. A packet that this step itself
        // puts there is therefore not tried a second time in the same run.
        if (!TakeAll(HeldPackets(), true, status)) return status;
        std::vector<std::string> unreadable;
        const PacketTests tests{PacketName, [](std::string_view) { return true; }};
        std::vector<InboundPacket> found = FindPackets(board.config.inbounds, tests, unreadable);
        // Only the packets from the inbounds are sorted; the held ones above were taken in the
        // order their folder listed them.
        OrderAsSent(found);
        if (!TakeAll(found, false, status)) {
            return status;
        }
        // A failed clean-up is said but does not stop the step or change its status, since no
        // record depends on it.
        if (!refused.Prune(now, failure)) SayFailure(err, failure);

        const bool changed = totals.numbered > 0 || totals.newRecords > 0 || totals.members > 0;
        // WriteLeagueBulletins writes the HTML file last, so its absence shows a first run or one
        // that stopped partway, and then all three are drawn even if nothing changed.
        if (changed || !IsRegularFile("marchfield-league.html")) {
            if (!WriteLeagueBulletins(*open.league, settings.top, now, failure)) {
                SayFailure(err, failure);
                return status::kIoError;
            }
        }

        std::string sent;
        std::vector<std::string> busy;
        // A busy peer is not a failure: its address goes into the list, the other peers are still
        // served, and SendDue returns true.
        if (!SendDue(sent, busy, status)) return status;

        std::string line = league + ": " + totals.Took() + ", " + sent;
        if (totals.numbered > 0) {
            line += ", numbered " + Count(totals.numbered, "own record", "own records");
        }
        PrintOut(out, line + "\n");
        for (const std::string& folder : unreadable) SayFailure(err, league + ": " + folder);
        for (const std::string& node : busy) {
            SayFailure(err, league + ": " + node +
                                " is busy (its .bsy is held): its packets wait in the spool for "
                                "the next step");
        }
        // The step's work is complete by now, and the status only tells what was left over. An
        // unreadable folder outranks a busy node when there are both.
        if (!unreadable.empty()) return status::kIoError;
        return busy.empty() ? status::kOk : status::kTryAgain;
    }

    // Writes what is due to every peer into its spool folder and names the peer's waiting
    // packets in its flow file.
    bool SendDue(std::string& sent, std::vector<std::string>& busy, int& status) {
        // The outbound is the mailer's own; only another zone's folder or a point's is made here.
        if (!IsFolder(board.config.outbound)) {
            SayFailure(err, "outbound '" + board.config.outbound + "' is not a folder");
            status = status::kIoError;
            return false;
        }
        const std::optional<std::vector<PeerState>> peers = open.league->Peers();
        if (!peers) {
            SayFailure(err, open.league->Failure());
            status = StoreFailureStatus(open.league->Busy());
            return false;
        }
        std::vector<std::string> counts;
        int packets = 0;
        for (const PeerState& state : *peers) {
            const NodeAddress node = NodeOf(state.peer.address);
            std::string failure;
            // The first look into the spool, before anything is added, tells whether this peer
            // still has earlier packets to fetch.
            const auto waiting = spool.Waiting(node, failure);
            if (!waiting) {
                SayFailure(err, failure);
                status = status::kIoError;
                return false;
            }
            DueOptions options;
            // A report is asked for only when nothing waits, so a peer that fetches no mail does
            // not gather one more report with every step.
            options.report = waiting->empty();
            int written = 0;
            bool spoolFailed = false;
            // Called for each packet that is due. It notes its own failure in spoolFailed, because
            // a false from PacketsDue is taken below as the store's failure and would be said with
            // the store's text.
            const auto put = [&](const OutgoingPacket& packet) {
                if (!spool.Put(node, packet.name, packet.bytes, failure)) {
                    spoolFailed = true;
                    return false;
                }
                ++written;
                return true;
            };
            if (!PacketsDue(*open.league, state.peer, options, put, now)) {
                SayFailure(err, open.league->Failure());
                status = StoreFailureStatus(open.league->Busy());
                return false;
            }
            if (spoolFailed) {
                SayFailure(err, failure);
                status = status::kIoError;
                return false;
            }
            // The spool is listed again to get the packets just written together with older ones.
            // Packets that a busy node kept out of the flow file in an earlier step are handed
            // over this way, even when nothing new was written.
            const auto all = spool.Waiting(node, failure);
            if (!all) {
                SayFailure(err, failure);
                status = status::kIoError;
                return false;
            }
            if (!all->empty()) {
                const FlowPaths paths =
                    FlowPathsOf(board.config.outbound, board.config.address.zone, node);
                switch (HandToMailer(paths, *all, failure)) {
                    case HandOver::kHanded:
                        break;
                    // The packets stay in the spool, and the loop goes on to the next peer; Run
                    // turns the list of busy nodes into messages and the status for trying again.
                    case HandOver::kBusy:
                        busy.push_back(state.peer.address.Text());
                        break;
                    case HandOver::kFailed:
                        SayFailure(err, failure);
                        status = status::kIoError;
                        return false;
                }
            }
            // Only packets written in this step are counted, not older ones handed over again. The
            // noun stands with the first peer alone, as in "sent 2 packets to 1:1/2, 3 to 1:1/3".
            if (written > 0) {
                counts.push_back((counts.empty() ? Count(written, "packet", "packets")
                                                 : std::to_string(written)) +
                                 " to " + state.peer.address.Text());
                packets += written;
            }
        }
        if (counts.empty()) {
            sent = "sent nothing";
        } else if (counts.size() > kPeersNamed) {
            // A hub's line stays one line however many members it has.
            sent = "sent " + Count(packets, "packet", "packets") + " to " +
                   std::to_string(counts.size()) + " members";
        } else {
            sent = "sent";
            for (std::size_t i = 0; i < counts.size(); ++i) {
                sent += (i == 0 ? " " : ", ") + counts[i];
            }
        }
        return true;
    }
};

}  // namespace

int RunStep(const LeagueCommandSettings& settings, std::FILE* out, std::FILE* err,
            std::int64_t now) {
    // The three empty braces start the board, the store and the totals blank; the folders and the
    // spool after them keep the initial values given in Step.
    Step step{settings, out, err, now, {}, {}, {}};
    return step.Run();
}

}  // namespace marchfield::league
