// A league across four boards with the real door and Debian's real binkd: a hub and three members
// (a node of the hub's zone, a point, a node of another zone), each with its own folder, store,
// key, binkd and loopback port. Callers finish campaigns on every board; rounds of the boards'
// timed event (`marchfield --league`, the mailer's polls, `marchfield --league` again) run until
// every board's `--scores --league --format=json` is the same and equals the union of what every
// board's door finished. Then each fault a league meets on a real network, each from a converged
// league, converges again within a stated number of rounds, with nothing counted twice and
// nothing forged taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/Binkd.h"
#include "support/DropFileFolder.h"
#include "support/LeagueBoard.h"

namespace marchfield::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLeagueName = "CWL";

struct BoardSpec {
    std::string name;
    std::string address;
    int zone;
};

// The hub first.
const std::vector<BoardSpec> kBoards = {{"Hub Hollow", "99:1/1", 99},
                                        {"Mill Creek", "99:1/2", 99},
                                        {"Point Pond", "99:1/3.1", 99},
                                        {"Far Fields", "98:1/4", 98}};

// A board that never joined: it knows the hub's address and key (both are public) and sends.
const BoardSpec kStranger = {"Rogue Ridge", "99:1/9", 99};

// One standings row as the test compares it: everything but the rank.
using Row = std::tuple<std::string, std::string, std::string, int, int, std::string, int>;

std::string RowText(const Row& row) {
    const auto& [name, board, address, won, lost, outcome, campaigns] = row;
    std::ostringstream text;
    text << name << " | " << board << " | " << address << " | " << won << "-" << lost << " "
         << outcome << " | " << campaigns;
    return text.str();
}

std::string RowsText(const std::multiset<Row>& rows) {
    std::string text;
    for (const Row& row : rows) text += "  " + RowText(row) + "\n";
    return text;
}

// Lines of `text` that name `needle`.
std::string LinesWith(const std::string& text, const std::string& needle) {
    std::istringstream in(text);
    std::string found;
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos) found += line + "\n";
    }
    return found;
}

// The files a flow file names, without the prefix that says what to do after sending.
std::vector<fs::path> FlowFileNames(const fs::path& flow) {
    std::vector<fs::path> files;
    std::istringstream in(ReadWholeFile(flow.string()));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '~') continue;
        if (line[0] == '^' || line[0] == '#') line.erase(0, 1);
        files.emplace_back(line);
    }
    return files;
}

// The league packets in a folder (by their extension, in any letter case).
std::vector<fs::path> PacketsIn(const fs::path& folder) {
    std::vector<fs::path> packets;
    if (!fs::exists(folder)) return packets;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        if (name.find(".mfl") != std::string::npos) packets.push_back(entry.path());
    }
    std::sort(packets.begin(), packets.end());
    return packets;
}

class LeagueBinkdE2eTest : public ::testing::Test {
  public:  // the fault table's steps reach into the fixture
    void SetUp() override {
        if (BinkdProgram().empty()) GTEST_SKIP() << "no binkd installed";
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        root_ = fs::path(::testing::TempDir()) /
                ("marchfield-league-" + name + "-" + std::to_string(getpid()));
        fs::remove_all(root_);
        for (std::size_t i = 0; i < kBoards.size(); ++i) {
            boards_.push_back(std::make_unique<LeagueBoard>(root_ / ("board" + std::to_string(i)),
                                                            kBoards[i].name, kBoards[i].address,
                                                            kBoards[i].zone, i == 0));
        }
        LinkMailers();
        for (auto& board : boards_) ASSERT_TRUE(board->Mailer().StartServer());
        LinkMailers();  // a server may have had to move to another port

        // The hub's sysop makes its key; each member's sysop puts the hub's key in LEAGUE.CFG,
        // makes the member's key and mails the member line to the hub, whose sysop adds it.
        Hub().WriteLeagueConfig(kLeagueName, Hub().Address(), "");
        hubKey_ = MemberKey(Init(Hub()));
        ASSERT_FALSE(hubKey_.empty());
        for (std::size_t i = 1; i < boards_.size(); ++i) {
            boards_[i]->WriteLeagueConfig(kLeagueName, Hub().Address(), hubKey_);
            const std::string line = Init(*boards_[i]);
            const ProgramRun added = Hub().Run({"--league-add", line});
            ASSERT_EQ(added.status, 0) << added.out << added.err;
        }
    }

    void TearDown() override {
        stranger_.reset();
        boards_.clear();  // every binkd of the test stops with its board
        std::error_code ignored;
        if (!root_.empty() && !HasFailure()) fs::remove_all(root_, ignored);
        if (HasFailure()) std::cout << "the league's folders are kept in " << root_ << "\n";
    }

    LeagueBoard& Hub() { return *boards_[0]; }
    LeagueBoard& Member(int i) { return *boards_[static_cast<std::size_t>(i)]; }

    // The hub knows every member, each member the hub, each link with its own password.
    void LinkMailers() {
        for (std::size_t i = 1; i < boards_.size(); ++i) {
            const std::string password = "Pw" + std::to_string(i) + "x";
            Hub().Mailer().SetNode({boards_[i]->Address(), boards_[i]->Mailer().Port(), password});
            boards_[i]->Mailer().SetNode({Hub().Address(), Hub().Mailer().Port(), password});
        }
    }

    // --league-init's member line.
    std::string Init(LeagueBoard& board) {
        const ProgramRun init = board.Run({"--league-init"});
        EXPECT_EQ(init.status, 0) << init.out << init.err;
        const std::string line = LinesWith(init.out, "marchfield-member");
        EXPECT_FALSE(line.empty()) << init.out;
        return line.empty() ? "" : line.substr(0, line.find('\n'));
    }
    static std::string MemberKey(const std::string& line) {
        std::istringstream words(line);
        std::string word;
        for (int i = 0; i < 4 && words >> word; ++i) {
        }
        return word;
    }

    // ---- campaigns

    void Finish(LeagueBoard& board, const std::string& caller, const std::string& shownAs,
                Play play) {
        finished_.push_back(board.Finish(caller, shownAs, play));
    }
    void Finish(LeagueBoard& board, const std::string& caller, Play play) {
        Finish(board, caller, caller, play);
    }

    // Different callers and outcomes on every board; one name on two boards, one caller twice on
    // one board, one name in code page 437 from the drop file.
    void FinishOpeningCampaigns() {
        Finish(Hub(), "ANNA HUBBARD", Play::kWinThenSurrender);
        Finish(Hub(), "JANE CALLER", Play::kSurrender);
        Finish(Member(1), "BOB MILLER", Play::kWinThenSurrender);
        Finish(Member(1), "CARL CREEK", Play::kSurrender);
        Finish(Member(2), "JOS\x82 PUNTA", "JOS\xc3\xa9 PUNTA", Play::kSurrender);
        Finish(Member(3), "DORA FIELDS", Play::kSurrender);
        Finish(Member(3), "DORA FIELDS", Play::kWinThenSurrender);
        Finish(Member(3), "JANE CALLER", Play::kWinThenSurrender);
    }

    // The standings every board must show: each caller once per board, with that caller's best
    // campaign there (more battles won, then fewer lost, then the earlier) and how many they
    // finished.
    std::multiset<Row> Expected() const {
        std::map<std::pair<std::string, std::string>, std::vector<const FinishedCampaign*>>
            byCaller;
        for (const FinishedCampaign& campaign : finished_) {
            byCaller[{campaign.address, campaign.caller}].push_back(&campaign);
        }
        std::multiset<Row> rows;
        for (const auto& [key, campaigns] : byCaller) {
            const FinishedCampaign* best = campaigns.front();
            for (const FinishedCampaign* campaign : campaigns) {
                if (campaign->won > best->won ||
                    (campaign->won == best->won && campaign->lost < best->lost)) {
                    best = campaign;
                }
            }
            rows.insert({best->caller, best->board, best->address, best->won, best->lost,
                         best->outcome, static_cast<int>(campaigns.size())});
        }
        return rows;
    }

    // ---- the league's standings

    std::string StandingsJson(LeagueBoard& board) {
        const ProgramRun scores = board.Run({"--scores", "--league", "--format=json"});
        EXPECT_EQ(scores.status, 0) << board.Name() << ": " << scores.err;
        return scores.out;
    }

    // The rows of a board's league standings; the ranks must run 1, 2, 3 ... and every date be a
    // day one of its campaigns ended on.
    std::multiset<Row> Rows(const std::string& json, std::string* why) {
        bool ok = false;
        const auto rows = JsonRows(json, &ok);
        std::multiset<Row> found;
        if (!ok) {
            *why = "not a JSON array of objects:\n" + json;
            return found;
        }
        int rank = 0;
        for (const auto& row : rows) {
            ++rank;
            auto field = [&](const char* name) {
                const auto it = row.find(name);
                return it == row.end() ? std::string("<none>") : it->second;
            };
            if (field("rank") != std::to_string(rank)) *why += "rank " + field("rank") + "\n";
            const std::string date = field("date");
            bool dayOk = false;
            for (const FinishedCampaign& campaign : finished_) {
                dayOk = dayOk || date == campaign.dayBefore || date == campaign.dayAfter;
            }
            if (!dayOk) *why += "date " + date + "\n";
            found.insert({field("name"), field("board"), field("address"),
                          std::atoi(field("won").c_str()), std::atoi(field("lost").c_str()),
                          field("outcome"), std::atoi(field("campaigns").c_str())});
        }
        return found;
    }

    // Every board's league standings are the same bytes and hold exactly the expected rows;
    // `why` says what is still off.
    bool Converged(std::string* why) {
        why->clear();
        const std::string first = StandingsJson(Hub());
        for (std::size_t i = 1; i < boards_.size(); ++i) {
            const std::string other = StandingsJson(*boards_[i]);
            if (other != first) {
                *why += boards_[i]->Name() + " shows other standings than the hub:\n" + other +
                        "\nthe hub:\n" + first + "\n";
            }
        }
        const std::multiset<Row> rows = Rows(first, why);
        const std::multiset<Row> expected = Expected();
        if (rows != expected) {
            *why += "the hub shows:\n" + RowsText(rows) + "expected:\n" + RowsText(expected);
        }
        return why->empty();
    }

    // ---- rounds of the boards' timed event

    // A board's step; `steps_` keeps what it said.
    void Step(LeagueBoard& board) {
        const ProgramRun step = board.Run({"--league"});
        steps_ += board.Name() + ": " + step.out + step.err;
        EXPECT_EQ(step.status, 0) << board.Name() << ": " << step.out << step.err;
        EXPECT_EQ(std::count(step.out.begin(), step.out.end(), '\n'), 1) << step.out;
        EXPECT_EQ(step.out.rfind(std::string("league ") + kLeagueName + ": ", 0), 0u) << step.out;
    }

    // The event every board runs: the league's step, the mailer's poll (each member calls the
    // hub, the hub calls every member at once), the league's step again. A board whose mailer is
    // down polls nobody, and the calls to it fail.
    void Round() {
        ++rounds_;
        steps_ += "-- round " + std::to_string(rounds_) + "\n";
        for (auto& board : boards_) Step(*board);
        if (stranger_) {
            // Whatever it says of itself, it sends what it has.
            const ProgramRun step = stranger_->Run({"--league"});
            steps_ += stranger_->Name() + ": " + step.out + step.err;
        }
        beforePolls_();
        std::vector<std::string> members;
        for (std::size_t i = 1; i < boards_.size(); ++i) {
            members.push_back(boards_[i]->Address());
            if (down_.contains(boards_[i].get())) continue;
            polls_.push_back(boards_[i]->Mailer().Poll({Hub().Address()}));
        }
        if (stranger_) polls_.push_back(stranger_->Mailer().Poll({Hub().Address()}));
        if (!down_.contains(&Hub())) polls_.push_back(Hub().Mailer().Poll(members));
        afterPolls_();
        for (auto& board : boards_) Step(*board);
        for (auto& board : boards_) {
            const std::string json = StandingsJson(*board);
            for (const std::string& name : forged_) {
                EXPECT_EQ(json.find(name), std::string::npos)
                    << board->Name() << " took a forged or stranger's record: " << name << "\n"
                    << json;
            }
        }
    }

    // Every board holds of each origin exactly one record for each campaign finished there,
    // numbered 1 to N without a gap: nothing counted twice, no number standing for two records.
    void ExpectHoldings() {
        for (auto& board : boards_) {
            const ProgramRun status = board->Run({"--league-status"});
            EXPECT_EQ(status.status, 0) << status.err;
            for (auto& origin : boards_) {
                const auto n = std::count_if(finished_.begin(), finished_.end(),
                                             [&](const FinishedCampaign& campaign) {
                                                 return campaign.address == origin->Address();
                                             });
                const std::string held = std::to_string(n) + (n == 1 ? " record" : " records") +
                                         ", every one of 1.." + std::to_string(n);
                const std::string line = LinesWith(status.out, "  " + origin->Address() + " ");
                EXPECT_NE(LinesWith(line, held), "")
                    << board->Name() << " of " << origin->Name() << ": " << held << "\n"
                    << status.out;
            }
            EXPECT_EQ(status.out.find(kStranger.address), std::string::npos) << status.out;
        }
    }

    // Runs rounds until the league has converged; how many it took, or fails past `most`.
    int Converge(int most) {
        std::string why;
        for (int round = 1; round <= most; ++round) {
            Round();
            if (Converged(&why)) {
                ExpectHoldings();
                return round;
            }
        }
        ADD_FAILURE() << "not converged after " << most << " rounds:\n"
                      << why << "the steps said:\n"
                      << steps_;
        return -1;
    }

    // A mailer stopped (its server down, and it polls nobody) or started again.
    void MailerDown(LeagueBoard& board) {
        board.Mailer().StopServer();
        down_.insert(&board);
    }
    void MailerUp(LeagueBoard& board) {
        ASSERT_TRUE(board.Mailer().StartServer());
        down_.erase(&board);
        LinkMailers();
    }

    // The calls since the poll `from` that reached their peer, and those refused.
    std::pair<int, int> PollCounts(std::size_t from) const {
        int done = 0, refused = 0;
        for (std::size_t i = from; i < polls_.size(); ++i) {
            done += polls_[i].SessionsDone();
            refused += polls_[i].Refused();
        }
        return {done, refused};
    }

    // ---- files in flight

    // The files `from`'s mailer will send `to` next, as its flow file names them.
    std::vector<fs::path> Queued(LeagueBoard& from, LeagueBoard& to) {
        return FlowFileNames(from.Mailer().FlowFile(to.Address()));
    }
    // Takes every file queued from `from` to `to` out of the flow file and out of the spool, as a
    // mailer that lost them would; they are kept aside (in their order) for Queue.
    std::vector<fs::path> HoldBack(LeagueBoard& from, LeagueBoard& to) {
        const fs::path aside = root_ / "held";
        fs::create_directories(aside);
        std::vector<fs::path> held;
        for (const fs::path& file : Queued(from, to)) {
            if (!fs::exists(file)) continue;
            // Under its own name: the name is what the mailer sends it as.
            const fs::path folder = aside / std::to_string(++heldCount_);
            fs::create_directories(folder);
            held.push_back(folder / file.filename());
            fs::rename(file, held.back());
        }
        fs::remove(from.Mailer().FlowFile(to.Address()));
        return held;
    }
    // Names files in `from`'s flow file for `to`, to be sent (and deleted) at the next poll.
    void Queue(LeagueBoard& from, LeagueBoard& to, const std::vector<fs::path>& files) {
        const fs::path flow = from.Mailer().FlowFile(to.Address());
        fs::create_directories(flow.parent_path());
        std::string lines = ReadWholeFile(flow.string());
        if (!lines.empty() && lines.back() != '\n') lines += "\n";
        for (const fs::path& file : files) lines += "^" + file.string() + "\n";
        WriteFile(flow.string(), lines);
    }
    // Copies of the files queued from `from` to `to`, for a second delivery.
    std::vector<fs::path> CopiesOfQueued(LeagueBoard& from, LeagueBoard& to) {
        const fs::path aside = root_ / "copies";
        fs::create_directories(aside);
        std::vector<fs::path> copies;
        for (const fs::path& file : Queued(from, to)) {
            if (!fs::exists(file)) continue;
            const fs::path folder = aside / std::to_string(++heldCount_);
            fs::create_directories(folder);
            copies.push_back(folder / file.filename());
            fs::copy_file(file, copies.back());
        }
        return copies;
    }

    // Every league packet waiting in the spool for a member, from the hub.
    std::vector<fs::path> HubPacketsFor(int member) {
        std::vector<fs::path> packets;
        for (const fs::path& file : Queued(Hub(), Member(member))) {
            if (fs::exists(file)) packets.push_back(file);
        }
        return packets;
    }

    // A copy of a board's whole folder, and that folder put back as the copy has it.
    fs::path Snapshot(LeagueBoard& board) {
        const fs::path copy = root_ / ("snapshot-" + std::to_string(++heldCount_));
        fs::copy(board.Door(), copy, fs::copy_options::recursive);
        return copy;
    }
    void Restore(LeagueBoard& board, const fs::path& copy) {
        fs::remove_all(board.Door());
        fs::copy(copy, board.Door(), fs::copy_options::recursive);
    }

    // A board not in the league sends its records to the hub: the hub's key and address are
    // known to all, but the hub never added it, and its mailer has no password there.
    void StrangerSends(const std::string& caller) {
        stranger_ = std::make_unique<LeagueBoard>(root_ / "stranger", kStranger.name,
                                                  kStranger.address, kStranger.zone, false);
        stranger_->Mailer().SetNode({Hub().Address(), Hub().Mailer().Port(), "-"});
        stranger_->WriteLeagueConfig(kLeagueName, Hub().Address(), hubKey_);
        Init(*stranger_);
        stranger_->Finish(caller, caller, Play::kWinThenSurrender);
        forged_.push_back(caller);
    }

    fs::path root_;
    std::vector<std::unique_ptr<LeagueBoard>> boards_;
    std::unique_ptr<LeagueBoard> stranger_;
    std::string hubKey_;
    std::vector<FinishedCampaign> finished_;
    std::set<LeagueBoard*> down_;
    std::vector<BinkdPoll> polls_;
    std::vector<std::string> forged_;  // names no board may ever show
    std::function<void()> beforePolls_ = [] {};
    std::function<void()> afterPolls_ = [] {};
    int rounds_ = 0;
    int heldCount_ = 0;
    std::string steps_;
};

// From campaigns on every board to the same standings everywhere, over the real mailer; a round
// more changes nothing.
TEST_F(LeagueBinkdE2eTest, EveryBoardShowsTheUnionOfEveryBoardsCampaigns) {
    FinishOpeningCampaigns();
    const int rounds = Converge(3);
    std::cout << "converged in " << rounds << " rounds\n";
    ASSERT_GT(rounds, 0);
    const auto [done, refused] = PollCounts(0);
    EXPECT_GT(done, 0);
    EXPECT_EQ(refused, 0);
    std::chrono::milliseconds longest{0};
    for (const BinkdPoll& poll : polls_) longest = std::max(longest, poll.took);
    std::cout << polls_.size() << " polls, the longest " << longest.count() << " ms\n";

    const std::string before = StandingsJson(Hub());
    Round();
    std::string why;
    EXPECT_TRUE(Converged(&why)) << why;
    EXPECT_EQ(StandingsJson(Hub()), before);
}

// ---- the faults, each from a converged league

struct Fault {
    std::string name;
    // Rounds the league may take to converge again once the fault is over.
    int rounds;
    // Makes the fault: campaigns, rounds with it, and what the rounds meanwhile must show.
    std::function<void(LeagueBinkdE2eTest&)> make;
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

// Whether any step said a count above zero of `what`, e.g. "2 already held".
bool StepsSay(const std::string& steps, const std::string& what) {
    return std::regex_search(steps, std::regex("[1-9][0-9]* " + what));
}

std::vector<Fault> Faults() {
    using T = LeagueBinkdE2eTest;
    return {
        {"AMembersMailerDownForThreeRounds", 3,
         [](T& t) {
             t.MailerDown(t.Member(2));
             t.Finish(t.Member(2), "PIA POND", Play::kWinThenSurrender);
             t.Finish(t.Member(1), "OTTO MILL", Play::kSurrender);
             const std::size_t from = t.polls_.size();
             for (int i = 0; i < 3; ++i) t.Round();
             // The hub called it every round, and every call was refused.
             EXPECT_EQ(t.PollCounts(from).second, 3);
             EXPECT_EQ(t.StandingsJson(t.Member(2)).find("OTTO MILL"), std::string::npos);
             EXPECT_EQ(t.StandingsJson(t.Hub()).find("PIA POND"), std::string::npos);
             t.MailerUp(t.Member(2));
         }},
        {"APartitionWhereConnectionsFail", 3,
         [](T& t) {
             // The hub and the first member on one side; the point and the other zone on the
             // other, every call across refused.
             for (int i : {2, 3}) {
                 LeagueBoard& member = t.Member(i);
                 const BinkdNode toHub = member.Mailer().Nodes().front();
                 member.Mailer().SetNode({toHub.address, FreeLoopbackPort(), toHub.password});
                 for (const BinkdNode& node : t.Hub().Mailer().Nodes()) {
                     if (node.address == member.Address()) {
                         t.Hub().Mailer().SetNode(
                             {node.address, FreeLoopbackPort(), node.password});
                     }
                 }
             }
             t.Finish(t.Member(1), "OTTO MILL", Play::kSurrender);
             t.Finish(t.Member(3), "FAY FARAWAY", Play::kWinThenSurrender);
             const std::size_t from = t.polls_.size();
             for (int i = 0; i < 3; ++i) t.Round();
             const auto [done, refused] = t.PollCounts(from);
             EXPECT_EQ(refused, 3 * 4);  // each side's calls across, both ways, every round
             EXPECT_EQ(done, 3 * 2);     // the first member and the hub still talk
             EXPECT_NE(t.StandingsJson(t.Hub()).find("OTTO MILL"), std::string::npos);
             EXPECT_EQ(t.StandingsJson(t.Hub()).find("FAY FARAWAY"), std::string::npos);
             EXPECT_EQ(t.StandingsJson(t.Member(3)).find("OTTO MILL"), std::string::npos);
             t.LinkMailers();
         }},
        {"APacketDeliveredTwice", 2,
         [](T& t) {
             t.Finish(t.Member(1), "OTTO MILL", Play::kWinThenSurrender);
             t.Finish(t.Hub(), "HUGO HUB", Play::kSurrender);
             std::map<int, std::vector<fs::path>> again;
             t.beforePolls_ = [&] {
                 for (int i = 1; i <= 3; ++i) {
                     auto copies = t.CopiesOfQueued(t.Hub(), t.Member(i));
                     again[i].insert(again[i].end(), copies.begin(), copies.end());
                 }
             };
             t.Round();
             t.Round();
             // The mailer carries every packet of those rounds once more.
             t.beforePolls_ = [&] {
                 for (int i = 1; i <= 3; ++i) t.Queue(t.Hub(), t.Member(i), again[i]);
             };
             t.Round();
             t.beforePolls_ = [] {};
             EXPECT_TRUE(StepsSay(t.steps_, "already held")) << t.steps_;
         }},
        {"PacketsDeliveredOutOfOrder", 3,
         [](T& t) {
             t.Finish(t.Member(1), "OTTO MILL", Play::kWinThenSurrender);
             t.Round();
             // What the hub sends the far member this round waits a round behind the next.
             std::vector<fs::path> late;
             t.beforePolls_ = [&] { late = t.HoldBack(t.Hub(), t.Member(3)); };
             t.Finish(t.Member(1), "OLGA MILL", Play::kSurrender);
             t.Round();
             t.beforePolls_ = [] {};
             t.Round();
             EXPECT_FALSE(late.empty());
             t.beforePolls_ = [&] { t.Queue(t.Hub(), t.Member(3), late); };
             t.Round();
             t.beforePolls_ = [] {};
         }},
        {"ATruncatedPacket", 3,
         [](T& t) {
             t.Finish(t.Member(1), "OTTO MILL", Play::kWinThenSurrender);
             t.Finish(t.Member(1), "OLGA MILL", Play::kSurrender);
             t.Finish(t.Member(1), "OSKAR MILL", Play::kSurrender);
             t.Round();
             // Every packet the hub sends the point arrives cut off inside a line.
             int cut = 0;
             t.beforePolls_ = [&] {
                 for (const fs::path& packet : t.HubPacketsFor(2)) {
                     std::string bytes = ReadWholeFile(packet.string());
                     std::size_t end = bytes.size() * 2 / 3;
                     while (end > 0 && bytes[end - 1] == '\n') --end;
                     WriteFile(packet.string(), bytes.substr(0, end));
                     ++cut;
                 }
             };
             t.Round();
             t.beforePolls_ = [] {};
             EXPECT_GT(cut, 0);
         }},
        {"OneByteChangedInARecordInFlight", 3,
         [](T& t) {
             t.Finish(t.Member(1), "GUS GRANT", Play::kWinThenSurrender);
             t.Round();
             // The hub's packets to the point and the far member carry the record with one
             // byte of the caller's name changed.
             t.forged_.push_back("RUS GRANT");
             int changed = 0;
             t.beforePolls_ = [&] {
                 for (int i : {2, 3}) {
                     for (const fs::path& packet : t.HubPacketsFor(i)) {
                         std::string bytes = ReadWholeFile(packet.string());
                         const std::size_t at = bytes.find("GUS");
                         if (at == std::string::npos) continue;
                         bytes[at] = 'R';
                         WriteFile(packet.string(), bytes);
                         ++changed;
                     }
                 }
             };
             t.Round();
             t.beforePolls_ = [] {};
             EXPECT_GT(changed, 0);
             EXPECT_TRUE(StepsSay(t.steps_, "refused")) << t.steps_;
         }},
        {"APacketFromABoardNotInTheLeague", 2,
         [](T& t) {
             t.StrangerSends("EVE ROGUE");
             t.Finish(t.Member(1), "OTTO MILL", Play::kSurrender);
             t.Round();
             t.Round();
             EXPECT_TRUE(StepsSay(t.steps_, "refused")) << t.steps_;
             // What it sent is kept aside on the hub, not taken and not lost.
             const fs::path refused = t.Hub().Door() / "league" / "refused";
             EXPECT_TRUE(fs::exists(refused) && !fs::is_empty(refused));
         }},
        {"APacketDeletedFromAnInboundBeforeTheStep", 5,
         [](T& t) {
             t.Finish(t.Member(3), "FAY FARAWAY", Play::kWinThenSurrender);
             t.Finish(t.Hub(), "HUGO HUB", Play::kSurrender);
             int deleted = 0;
             t.afterPolls_ = [&] {
                 for (LeagueBoard* board : {&t.Hub(), &t.Member(3)}) {
                     for (const fs::path& packet : PacketsIn(board->Mailer().Inbound())) {
                         fs::remove(packet);
                         ++deleted;
                     }
                 }
             };
             t.Round();
             t.afterPolls_ = [] {};
             EXPECT_GT(deleted, 0);
         }},
        {"TheHubRestoredFromACopyTwoRoundsOld", 5,
         [](T& t) {
             const fs::path copy = t.Snapshot(t.Hub());
             t.Finish(t.Member(1), "OTTO MILL", Play::kWinThenSurrender);
             t.Finish(t.Hub(), "HUGO HUB", Play::kSurrender);
             t.Round();
             t.Finish(t.Member(3), "FAY FARAWAY", Play::kSurrender);
             t.Round();
             // Its own campaign since the copy is gone from its store: the record of it comes
             // back from the members.
             t.Restore(t.Hub(), copy);
         }},
        {"AMemberRestoredFromACopyTwoRoundsOld", 5,
         [](T& t) {
             const fs::path copy = t.Snapshot(t.Member(1));
             t.Finish(t.Member(1), "OTTO MILL", Play::kWinThenSurrender);
             t.Round();
             t.Round();
             t.Restore(t.Member(1), copy);
             // A campaign on the restored board before its next step: its record takes a
             // number the board already used before the restore.
             t.Finish(t.Member(1), "IDA INKWELL", Play::kSurrender);
         }},
    };
}

class LeagueFaultE2eTest : public LeagueBinkdE2eTest,
                           public ::testing::WithParamInterface<Fault> {};

TEST_P(LeagueFaultE2eTest, ConvergesAgainWithNothingCountedTwiceAndNothingForgedTaken) {
    FinishOpeningCampaigns();
    ASSERT_GT(Converge(3), 0);
    GetParam().make(*this);
    if (HasFatalFailure()) return;
    const int rounds = Converge(GetParam().rounds);
    std::cout << GetParam().name << ": converged again in " << rounds << " rounds\n";
    ASSERT_GT(rounds, 0);
    // And stays so.
    Round();
    std::string why;
    EXPECT_TRUE(Converged(&why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Faults, LeagueFaultE2eTest, ::testing::ValuesIn(Faults()),
                         [](const auto& info) { return info.param.name; });

// Other programs' files in both inbounds of every board (echomail bundles, .pkt, TIC files and
// what they carry, a nodelist, a file named like a packet that is none, another league's packet),
// one carried there by the mailer itself, are left byte for byte as they were while the league
// converges.
TEST_F(LeagueBinkdE2eTest, OtherProgramsFilesInTheInboundsAreLeftAsTheyWere) {
    // A real packet of another league, with its hub and member at this league's addresses.
    LeagueBoard otherHub(root_ / "other-hub", "Other Hub", Hub().Address(), 99, true);
    LeagueBoard otherMember(root_ / "other-member", "Other Member", Member(1).Address(), 99, false);
    otherHub.WriteLeagueConfig("OTHERLG", Hub().Address(), "");
    otherMember.WriteLeagueConfig("OTHERLG", Hub().Address(), MemberKey(Init(otherHub)));
    ASSERT_EQ(otherHub.Run({"--league-add", Init(otherMember)}).status, 0);
    ASSERT_EQ(otherHub.Run({"--league"}).status, 0);
    const std::vector<fs::path> others = Queued(otherHub, otherMember);
    ASSERT_EQ(others.size(), 1u);
    const std::string otherPacket = ReadWholeFile(others.front().string());
    ASSERT_EQ(otherPacket.rfind("MARCHFIELD-LEAGUE 1\n", 0), 0u) << otherPacket;

    std::map<fs::path, std::string> planted;
    int n = 0;
    for (auto& board : boards_) {
        for (const fs::path& inbound :
             {board->Mailer().Inbound(), board->Mailer().NonsecureInbound()}) {
            const std::string tag = std::to_string(++n);
            const std::map<std::string, std::string> files = {
                {"0000FFF" + tag + ".SU0", std::string("PK\x03\x04", 4) + "echomail " + tag},
                {"1234567" + tag + ".pkt", std::string("\x02\x00\x01\x00", 4) + "netmail"},
                {"FILES" + tag + ".TIC", "Area FILES\r\nFile NODELIST.Z6" + tag + "\r\n"},
                {"NODELIST.Z6" + tag, "nodelist " + tag},
                {"notours" + tag + ".mfl", "not a league packet at all\n"},
                {others.front().filename().string(), otherPacket},
            };
            for (const auto& [name, bytes] : files) {
                WriteFile((inbound / name).string(), bytes);
                planted[inbound / name] = bytes;
            }
        }
    }
    // And one the mailer carries from a member to the hub, next to the league's own packets.
    const fs::path bundle = root_ / "bundle" / "0000FFFE.MO1";
    fs::create_directories(bundle.parent_path());
    WriteFile(bundle.string(), "echomail for the hub");
    Queue(Member(1), Hub(), {bundle});
    planted[Hub().Mailer().Inbound() / "0000FFFE.MO1"] = "echomail for the hub";

    FinishOpeningCampaigns();
    ASSERT_GT(Converge(3), 0);
    Round();
    for (const auto& [path, bytes] : planted) {
        EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(ReadWholeFile(path.string()), bytes) << path;
    }
}

}  // namespace
}  // namespace marchfield::test
