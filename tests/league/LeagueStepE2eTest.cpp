// The league's commands end to end with the real binary over real folders: a hub and members,
// each its own folder, store, key, outbound and inbound, the mailer played by moving what the
// flow files name into the other board's inbound. The configuration's errors at the command
// level, the step's line and statuses, a busy node, a step run twice and two steps at once,
// other programs' files in the inbounds, and packets refused or renamed on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "league/LeagueBoards.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kChristmas = 1798196400;  // 2026-12-25 23:00 UTC

// Gives a test a hub and two possible members, none of them configured yet. A test picks who joins
// through MakeLeague, and Round or Deliver plays the mailer. The commands run as processes of
// their own, so what one leaves for the next it leaves in files.
class LeagueStepE2eTest : public ::testing::Test {
  protected:
    // The point is in zone 99 and the others in zone 21, so that mail between zones is covered.
    // The hub's flow file for it ends in .063/00050007.pnt/00000003.flo: zone 99, net 5, node 7
    // and point 3 in hexadecimal.
    LeagueStepE2eTest()
        : hub_(folder_.path() / "hub", "Hub Hollow", {21, 1, 1, 0}),
          member_(folder_.path() / "member", "Pinewood", {21, 1, 100, 0}),
          point_(folder_.path() / "point", "Far Point", {99, 5, 7, 3}) {}

    // The hub, and members that know its key and are on its list.
    void MakeLeague(const std::vector<const LeagueBoard*>& members) {
        // The hub has to be configured before its key can be asked for, and the members need that
        // key for their own LEAGUE.CFG. Their lines then go to the hub, which refuses packets from
        // boards not on its list.
        hub_.Configure("CWL", hub_.Address(), "");
        const std::string hubKey = hub_.PublicKey();
        for (const LeagueBoard* member : members) {
            // Configure changes the board, while the lists hold const pointers so that one list
            // also serves Round. The cast depends on the boards passed in being the fixture's own,
            // which are not const.
            const_cast<LeagueBoard*>(member)->Configure("CWL", hub_.Address(), hubKey);
            const Ran added = hub_.Run({"--league-add", member->MemberLine()});
            ASSERT_EQ(added.status, 0) << added.err;
        }
    }

    // One round: every member's step, its packets to the hub, the hub's step, the hub's packets
    // to each member, each member's step.
    void Round(const std::vector<const LeagueBoard*>& members) {
        // Members step twice: first to send, then, after the hub has collected from all of them,
        // to take what it passes on. A record can thus get from one member to another within a
        // round.
        for (const LeagueBoard* member : members) {
            ASSERT_EQ(member->Run({"--league"}).status, 0);
            Deliver(*member, hub_);
        }
        ASSERT_EQ(hub_.Run({"--league"}).status, 0);
        for (const LeagueBoard* member : members) {
            Deliver(hub_, *member);
            ASSERT_EQ(member->Run({"--league"}).status, 0);
        }
    }

    // Declared before the boards because their paths are built from it, and members are
    // initialized in the order they are declared.
    CurrentFolder folder_;
    LeagueBoard hub_, member_, point_;
};

// Run in a folder with no LEAGUE.CFG. Besides the status and the one-line message, the commands
// must leave nothing behind: no key, store or league folder for a board that is in no league.
TEST_F(LeagueStepE2eTest, WithoutLeagueCfgEveryLeagueCommandSaysThereIsNoLeague) {
    const std::vector<std::vector<std::string>> commands = {
        {"--league"},
        {"--league-init"},
        {"--league-status"},
        {"--scores", "--league"},
        {"--league-add", "marchfield-member CWL 21:1/5 00 x"},
        {"--league-remove", "21:1/5"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const Ran ran = member_.Run(command);
        EXPECT_EQ(ran.status, 66);
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find("LEAGUE.CFG"), std::string::npos) << ran.err;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    }
    EXPECT_FALSE(fs::exists(member_.Folder() / "league.key"));
    EXPECT_FALSE(fs::exists(member_.Folder() / "marchfield.db"));
    EXPECT_FALSE(fs::exists(member_.Folder() / "league"));
}

TEST_F(LeagueStepE2eTest, ABadLineInLeagueCfgIsAConfigurationErrorNamingTheLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string line;  // what the message must name
    };
    const std::string good =
        "league = CWL\nrole = hub\naddress = 21:1/1\nhub = 21:1/1\noutbound = " +
        hub_.Outbound().string() + "\ninbound = " + hub_.Inbound().string() + "\n";
    const Case cases[] = {
        {"an unknown key", good + "colour = blue\n", "line 7"},
        {"a bad role", "# the hub\nleague = CWL\nrole = boss\n", "line 3"},
        {"a bad address", "league = CWL\nrole = hub\naddress = 21:1\n", "line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile((hub_.Folder() / "LEAGUE.CFG").string(), c.text);
        for (const auto& command : std::vector<std::vector<std::string>>{
                 {"--league"}, {"--league-init"}, {"--league-status"}}) {
            const Ran ran = hub_.Run(command);
            EXPECT_EQ(ran.status, 78) << command[0];
            EXPECT_NE(ran.err.find("LEAGUE.CFG"), std::string::npos) << ran.err;
            EXPECT_NE(ran.err.find(c.line), std::string::npos) << ran.err;
        }
    }
    // --league-init was among the commands, and a broken LEAGUE.CFG must stop it before it makes a
    // key.
    EXPECT_FALSE(fs::exists(hub_.Folder() / "league.key"));
}

// Asking for the member line runs --league-init, so asking twice is a second init. It must keep
// the key it finds: with a new one the board would no longer match the line a hub already has.
TEST_F(LeagueStepE2eTest, InitMakesAPrivateKeyOnceAndPrintsTheSameMemberLineAgain) {
    member_.Configure("CWL", "21:1/1", std::string(64, 'a'));
    const std::string first = member_.MemberLine();
    EXPECT_TRUE(
        std::regex_match(first, std::regex("marchfield-member CWL 21:1/100 [0-9a-f]{64} Pinewood")))
        << first;
    struct stat status;
    ASSERT_EQ(::stat((member_.Folder() / "league.key").c_str(), &status), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner alone,
    // since the board signs with this key.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const std::string key = ReadWholeFile((member_.Folder() / "league.key").string());
    EXPECT_EQ(member_.MemberLine(), first);
    EXPECT_EQ(ReadWholeFile((member_.Folder() / "league.key").string()), key);

    // The step needs the key --league-init makes.
    point_.Configure("CWL", "21:1/1", std::string(64, 'a'));
    // The point has a LEAGUE.CFG but no key, and gets the same 66 as a board without LEAGUE.CFG.
    // The message tells the two apart by naming the command to run.
    const Ran step = point_.Run({"--league"});
    EXPECT_EQ(step.status, 66);
    EXPECT_NE(step.err.find("--league-init"), std::string::npos) << step.err;
}

// Robert's two campaigns on one board become one row with the better 10-4 and a count of 2, while
// the two callers named Ulysses stay apart because their boards differ.
TEST_F(LeagueStepE2eTest, RecordsOfEveryBoardReachEveryBoardThroughTheHub) {
    MakeLeague({&member_, &point_});
    hub_.FinishCampaign("Ulysses", RunEnding::kWarWon, 14, 0, kChristmas);
    member_.FinishCampaign("Robert", RunEnding::kWarLost, 6, 8, kChristmas + 60);
    member_.FinishCampaign("Robert", RunEnding::kWarWon, 10, 4, kChristmas + 120);
    point_.FinishCampaign("Ulysses", RunEnding::kSurrendered, 2, 3, kChristmas + 180);

    // The member's first step: its two records for the hub, in a packet the flow file names.
    const Ran first = member_.Run({"--league"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(std::regex_match(
        first.out, std::regex("league CWL: took no packets, sent [0-9]+ packets? to 21:1/1, "
                              "numbered 2 own records\n")))
        << first.out;
    const std::vector<std::string> flow = FileLines(member_.FlowFileFor(hub_));
    ASSERT_FALSE(flow.empty());
    for (const std::string& line : flow) {
        // A line is a caret and the full path of a file in the spool; in a flow file the caret
        // tells the mailer to delete the file once it is sent. The folder is named for the
        // receiver, 21:1/1 as 21-1-1.
        EXPECT_TRUE(std::regex_match(line, std::regex("\\^/.*/member/league/spool/21-1-1/"
                                                      "[A-Za-z0-9]{8}\\.mfl")))
            << line;
        EXPECT_TRUE(fs::exists(line.substr(1)));
    }
    // The point of another zone: its hub's flow file is where the mailer of its zone looks.
    EXPECT_EQ(hub_.FlowFileFor(point_),
              hub_.Outbound().string() + ".063/00050007.pnt/00000003.flo");

    // The packet from the step above is still waiting and travels with the first of these rounds.
    // The rounds beyond what the records need must leave the standings as they are.
    for (int round = 0; round < 3; ++round) Round({&member_, &point_});

    const std::string standings = hub_.StandingsJson();
    EXPECT_EQ(member_.StandingsJson(), standings);
    EXPECT_EQ(point_.StandingsJson(), standings);
    EXPECT_EQ(standings,
              "[\n"
              "  {\"rank\": 1, \"name\": \"Ulysses\", \"board\": \"Hub Hollow\", \"address\": "
              "\"21:1/1\", \"outcome\": \"won\", \"won\": 14, \"lost\": 0, \"campaigns\": 1, "
              "\"date\": \"2026-12-25\"},\n"
              "  {\"rank\": 2, \"name\": \"Robert\", \"board\": \"Pinewood\", \"address\": "
              "\"21:1/100\", \"outcome\": \"won\", \"won\": 10, \"lost\": 4, \"campaigns\": 2, "
              "\"date\": \"2026-12-25\"},\n"
              "  {\"rank\": 3, \"name\": \"Ulysses\", \"board\": \"Far Point\", \"address\": "
              "\"99:5/7.3\", \"outcome\": \"surrendered\", \"won\": 2, \"lost\": 3, "
              "\"campaigns\": 1, \"date\": \"2026-12-25\"}\n"
              "]\n");

    // The league's bulletins, public and whole, beside the board's own.
    for (const char* name :
         {"marchfield-league.ans", "marchfield-league.asc", "marchfield-league.html"}) {
        SCOPED_TRACE(name);
        struct stat status;
        ASSERT_EQ(::stat((point_.Folder() / name).c_str(), &status), 0);
        // Readable by others, unlike the key with its 0600.
        EXPECT_EQ(status.st_mode & 0777, 0644u);
        const std::string text = ReadWholeFile((point_.Folder() / name).string());
        EXPECT_NE(text.find("Hub Hollow"), std::string::npos);
        EXPECT_NE(text.find("Pinewood"), std::string::npos);
    }
    // The column beside the caller names the board, where a board's own bulletin has the city.
    const std::string plain = ReadWholeFile((point_.Folder() / "marchfield-league.asc").string());
    EXPECT_TRUE(std::regex_search(plain, std::regex("\r\nRank Caller +Board +Result "))) << plain;
    EXPECT_EQ(plain.find("City"), std::string::npos) << plain;

    // The board's own hall of fame names the board's address once it is in a league.
    const Ran own = member_.Run({"--scores", "--format=json"});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.out.find("\"name\": \"Robert\", \"city\": \"Springfield\", \"board\": "
                           "\"Pinewood\", \"address\": \"21:1/100\", \"outcome\": \"won\""),
              std::string::npos)
        << own.out;
    const Ran status = member_.Run({"--league-status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("league CWL: member 21:1/100, hub 21:1/1\n"), std::string::npos)
        << status.out;
    EXPECT_TRUE(std::regex_search(status.out, std::regex("21:1/100 +Pinewood +this board")))
        << status.out;
    // "every one of 1..1" says that the records held run from 1 without a gap; the last test shows
    // how the line reads when there is one.
    EXPECT_TRUE(std::regex_search(status.out,
                                  std::regex("21:1/1 +Hub Hollow +1 record, every one of 1..1")))
        << status.out;
}

// The first packet is still undelivered when the step runs again. The second run must neither pack
// the record anew nor add another line for the old packet, so the flow file is compared as a
// whole.
TEST_F(LeagueStepE2eTest, AStepRunTwiceInARowAddsNothingAndNamesEachPacketOnce) {
    MakeLeague({&member_});
    member_.FinishCampaign("Robert", RunEnding::kWarWon, 10, 4, kChristmas);
    ASSERT_EQ(member_.Run({"--league"}).status, 0);
    const std::vector<std::string> flow = FileLines(member_.FlowFileFor(hub_));
    const Ran again = member_.Run({"--league"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "league CWL: took no packets, sent nothing\n");
    EXPECT_EQ(FileLines(member_.FlowFileFor(hub_)), flow);

    Deliver(member_, hub_);
    const Ran taken = hub_.Run({"--league"});
    ASSERT_EQ(taken.status, 0) << taken.err;
    EXPECT_TRUE(std::regex_search(taken.out, std::regex("took 1 packet \\(1 new record, 0 already "
                                                        "held\\)")))
        << taken.out;
    const Ran hubAgain = hub_.Run({"--league"});
    EXPECT_EQ(hubAgain.status, 0) << hubAgain.err;
    EXPECT_EQ(hubAgain.out, "league CWL: took no packets, sent nothing\n");
}

// Starts two steps on one store and one inbound together. Which of them gets the packet is left
// open, so the test counts the outputs that report the 20 new records.
TEST_F(LeagueStepE2eTest, TwoStepsAtOnceTakeEachPacketOnce) {
    MakeLeague({&member_});
    for (int n = 0; n < 20; ++n) {
        member_.FinishCampaign("Caller " + std::to_string(n), RunEnding::kWarLost, n % 14, 3,
                               kChristmas + n);
    }
    ASSERT_EQ(member_.Run({"--league"}).status, 0);
    ASSERT_FALSE(Deliver(member_, hub_).empty());

    std::vector<pid_t> steps;
    for (int n = 0; n < 2; ++n) {
        const pid_t pid = ::fork();
        // In the child the shell runs the step, with both streams going to a file of its own so
        // that the two outputs cannot mix. _exit is reached only when execl fails; unlike exit it
        // does not run the test program's exit handlers or flush its buffers a second time, and
        // its 127 fails the status check below.
        if (pid == 0) {
            const std::string errors = (folder_.path() / ("step" + std::to_string(n))).string();
            const std::string out = errors + ".out";
            ::execl("/bin/sh", "sh", "-c",
                    (ShellQuoted(MARCHFIELD_BINARY) + " -C " + ShellQuoted(hub_.Folder().string()) +
                     " --league >" + ShellQuoted(out) + " 2>&1")
                        .c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        steps.push_back(pid);
    }
    std::vector<std::string> lines;
    for (std::size_t n = 0; n < steps.size(); ++n) {
        int status = 0;
        ASSERT_EQ(::waitpid(steps[n], &status, 0), steps[n]);
        ASSERT_TRUE(WIFEXITED(status));
        const std::string out =
            ReadWholeFile((folder_.path() / ("step" + std::to_string(n) + ".out")).string());
        // 75 is allowed beside 0, since a step that meets the other at work may give up its turn.
        EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 75) << out;
        lines.push_back(out);
    }
    // One of them took the packet; the other found it gone (or waited its turn and found it so).
    const int took = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("20 new records") != std::string::npos;
    });
    EXPECT_EQ(took, 1) << lines[0] << lines[1];
    const std::string standings = hub_.StandingsJson();
    // The JSON has one opening brace per row, and there are 20 different callers.
    EXPECT_EQ(std::count(standings.begin(), standings.end(), '{'), 20) << standings;
    EXPECT_TRUE(fs::is_empty(hub_.Inbound()));
}

// A .bsy file beside the flow file marks the node as busy. The step still numbers the record and
// writes its packet to the spool, but leaves the flow file alone and ends with 75; the next step
// names in it what was left waiting.
TEST_F(LeagueStepE2eTest, ABusyNodeKeepsItsPacketsInTheSpoolForTheNextStep) {
    MakeLeague({&point_});
    point_.FinishCampaign("Robert", RunEnding::kWarWon, 10, 4, kChristmas);
    const fs::path busy = fs::path(point_.FlowFileFor(hub_)).replace_extension(".bsy");
    fs::create_directories(busy.parent_path());
    WriteFile(busy.string(), "binkd\n");

    const Ran held = point_.Run({"--league"});
    EXPECT_EQ(held.status, 75);
    EXPECT_TRUE(
        std::regex_match(held.out, std::regex("league CWL: took no packets, sent [0-9]+ "
                                              "packets? to 21:1/1, numbered 1 own record\n")))
        << held.out;
    EXPECT_NE(held.err.find("21:1/1 is busy"), std::string::npos) << held.err;
    EXPECT_FALSE(fs::exists(point_.FlowFileFor(hub_)));
    EXPECT_EQ(ReadWholeFile(busy.string()), "binkd\n");
    const fs::path spool = point_.Folder() / "league/spool/21-1-1";
    ASSERT_FALSE(fs::is_empty(spool));
    const Ran waiting = point_.Run({"--league-status"});
    EXPECT_NE(waiting.out.find("not yet in the flow file"), std::string::npos) << waiting.out;

    fs::remove(busy);
    const Ran handed = point_.Run({"--league"});
    EXPECT_EQ(handed.status, 0) << handed.err;
    std::vector<std::string> expected;
    // directory_iterator gives the files in no set order, so the expected lines are sorted, and
    // the flow file has to list its packets by name.
    for (const auto& entry : fs::directory_iterator(spool)) {
        expected.push_back("^" + entry.path().string());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileLines(point_.FlowFileFor(hub_)), expected);
    EXPECT_FALSE(fs::exists(busy));
}

// A name cannot decide whose file it is: two of the foreign files are named like packets, and a
// packet of another league is well formed. The step has to look inside, take what is for CWL and
// leave the rest as it was.
TEST_F(LeagueStepE2eTest, OtherProgramsFilesStayByteForByteAndRenamedPacketsAreTaken) {
    MakeLeague({&member_});
    // Another league run by the same hub sysop, its packets landing in the same inbound.
    LeagueBoard other(folder_.path() / "other", "Other League Hub", {21, 1, 100, 0});
    other.Configure("OTHER", "21:1/100", "");
    other.FinishCampaign("Stranger", RunEnding::kWarWon, 14, 0, kChristmas);
    ASSERT_EQ(other.Run({"--league-init"}).status, 0);

    member_.FinishCampaign("Robert", RunEnding::kWarWon, 10, 4, kChristmas);
    ASSERT_EQ(member_.Run({"--league"}).status, 0);
    const std::vector<std::string> ours = Deliver(member_, hub_, true);
    ASSERT_FALSE(ours.empty());

    struct File {
        std::string name;
        std::string bytes;
    };
    // The first entry gives its length because it contains zero bytes and would otherwise end at
    // the first of them: 5 bytes, then the 9 of " echomail", make 14.
    const std::vector<File> others = {
        {"00a1b2c3.pkt", std::string("\x02\x00\x01\x00\xff echomail", 14)},
        {"0000fe01.su0", "PK\x03\x04 an echomail bundle"},
        {"ab123456.tic", "Area NODELIST\r\nFile nodelist.z07\r\n"},
        {"nodelist.z07", "PK\x03\x04 a nodelist"},
        {"12345678.mfl", "not a league packet at all\n"},
        {"ABCDEFGH.MFL", ""},
    };
    for (const File& file : others) WriteFile((hub_.Inbound() / file.name).string(), file.bytes);
    // A packet of the other league, as it arrives beside ours.
    std::string otherPacket;
    {
        // The stranger is a listed member of OTHER, so its packet is valid there. Deliver puts it
        // into the inbound of hub_ instead of that of its own hub.
        LeagueBoard stranger(folder_.path() / "stranger", "Stranger", {21, 1, 7, 0});
        stranger.Configure("OTHER", "21:1/100", other.PublicKey());
        stranger.FinishCampaign("Nobody", RunEnding::kWarLost, 1, 13, kChristmas);
        ASSERT_EQ(other.Run({"--league-add", stranger.MemberLine()}).status, 0);
        ASSERT_EQ(stranger.Run({"--league"}).status, 0);
        for (const std::string& name : Deliver(stranger, other, false, &hub_)) {
            otherPacket = ReadWholeFile((hub_.Inbound() / name).string());
            // The Z marks the file for the check below; none of the names in others starts with
            // one.
            fs::rename(hub_.Inbound() / name, hub_.Inbound() / ("Z" + name.substr(1)));
        }
    }
    ASSERT_FALSE(otherPacket.empty());

    const Ran taken = hub_.Run({"--league"});
    ASSERT_EQ(taken.status, 0) << taken.err;
    // The one new record is Robert's; taking Nobody's as well would make it two.
    EXPECT_TRUE(std::regex_search(taken.out, std::regex("took [0-9]+ packets? \\(1 new record")))
        << taken.out;
    for (const File& file : others) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(ReadWholeFile((hub_.Inbound() / file.name).string()), file.bytes);
    }
    for (const std::string& name : ours) EXPECT_FALSE(fs::exists(hub_.Inbound() / name)) << name;
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(hub_.Inbound())) {
        ++left;
        if (entry.path().filename().string()[0] == 'Z') {
            EXPECT_EQ(ReadWholeFile(entry.path().string()), otherPacket);
        }
    }
    // Six foreign files and the packet of OTHER make 7, so the step has also added nothing of its
    // own.
    EXPECT_EQ(left, others.size() + 1);
    EXPECT_NE(hub_.StandingsJson().find("\"name\": \"Robert\""), std::string::npos);
}

// One letter is changed after signing. Robert's record is refused and Stonewall's from the same
// packet still counts, so the packet is reported as taken, and its file moves to league/refused
// with the bytes that arrived.
TEST_F(LeagueStepE2eTest, APacketWithAChangedByteIsKeptInRefusedAndTheRestIsTaken) {
    MakeLeague({&member_});
    member_.FinishCampaign("Robert", RunEnding::kWarWon, 10, 4, kChristmas);
    member_.FinishCampaign("Stonewall", RunEnding::kWarWon, 9, 5, kChristmas + 60);
    ASSERT_EQ(member_.Run({"--league"}).status, 0);
    const std::vector<std::string> names = Deliver(member_, hub_);
    ASSERT_EQ(names.size(), 1u);
    const fs::path packet = hub_.Inbound() / names[0];
    std::string bytes = ReadWholeFile(packet.string());
    const std::size_t robert = bytes.find("Robert");
    ASSERT_NE(robert, std::string::npos) << bytes;
    bytes[robert] = 'G';  // "Gobert" won instead
    WriteFile(packet.string(), bytes);

    const Ran taken = hub_.Run({"--league"});
    ASSERT_EQ(taken.status, 0) << taken.err;
    EXPECT_TRUE(std::regex_search(
        taken.out, std::regex("took 1 packet \\(1 new record, 0 already held, 1 refused: bad "
                              "signature from 21:1/100\\)")))
        << taken.out;
    EXPECT_FALSE(fs::exists(packet));
    std::vector<fs::path> refused;
    for (const auto& entry : fs::directory_iterator(hub_.Folder() / "league/refused")) {
        refused.push_back(entry.path());
    }
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].filename().string().ends_with("-" + names[0])) << refused[0];
    EXPECT_EQ(ReadWholeFile(refused[0].string()), bytes);
    const std::string standings = hub_.StandingsJson();
    EXPECT_NE(standings.find("Stonewall"), std::string::npos);
    // The shortened name rules out both Robert and Gobert.
    EXPECT_EQ(standings.find("obert"), std::string::npos);
}

}  // namespace
}  // namespace marchfield::test

namespace marchfield::test {
namespace {

// Only the first line has a known form; the second is no record of any kind. The step has to go by
// the version, move the file to league/held and still end with 0.
TEST_F(LeagueStepE2eTest, APacketOfANewerFormatIsHeldUnopenedAndSaid) {
    MakeLeague({&member_});
    const std::string newer = "MARCHFIELD-LEAGUE 2\nwhatever a later door writes\n";
    WriteFile((hub_.Inbound() / "K2J4M6P8.MFL").string(), newer);
    const Ran ran = hub_.Run({"--league"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(std::regex_search(ran.out, std::regex("held 1 packet of format version 2 unopened "
                                                      "in league/held")))
        << ran.out;
    EXPECT_FALSE(fs::exists(hub_.Inbound() / "K2J4M6P8.MFL"));
    std::vector<fs::path> held;
    for (const auto& entry : fs::directory_iterator(hub_.Folder() / "league/held")) {
        held.push_back(entry.path());
    }
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(held[0].filename().string().ends_with("-K2J4M6P8.MFL")) << held[0];
    EXPECT_EQ(ReadWholeFile(held[0].string()), newer);
    // Every later step tries it again, and keeps it while it cannot read it.
    EXPECT_EQ(hub_.Run({"--league"}).status, 0);
    // The path found after the first step is read again, so the file must have kept its name as
    // well as its bytes.
    EXPECT_EQ(ReadWholeFile(held[0].string()), newer);
}

// A plain file in place of the folder makes writing fail whoever runs the test, while permissions
// would not stop root. Nothing is reported on standard output here, unlike with a busy node, where
// the step says what it sent before it ends with 75.
TEST_F(LeagueStepE2eTest, AnOutboundThatCannotBeWrittenEndsTheStepWith74) {
    MakeLeague({&member_});
    member_.FinishCampaign("Robert", RunEnding::kWarWon, 10, 4, kChristmas);
    fs::remove_all(member_.Outbound());
    WriteFile(member_.Outbound().string(), "a file where the outbound should be\n");
    const Ran ran = member_.Run({"--league"});
    EXPECT_EQ(ran.status, 74);
    EXPECT_EQ(ran.out, "");
    EXPECT_NE(ran.err.find("outbound"), std::string::npos) << ran.err;
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
}

}  // namespace
}  // namespace marchfield::test

namespace marchfield::test {
namespace {

// The point's member line is valid though it is not on the list yet, so when member_ refuses to
// add it, the cause can only be that member_ is not the hub.
TEST_F(LeagueStepE2eTest, TheMemberListChangesOnlyOnTheHubAndOnlyWithWhatParses) {
    MakeLeague({&member_});
    point_.Configure("CWL", hub_.Address(), hub_.PublicKey());
    const std::string pointLine = point_.MemberLine();
    struct Case {
        const LeagueBoard* board;
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    // The cases share a status and an empty output, so the message is compared whole. 21/1:999 has
    // its colon and slash swapped and is no address, while 21:1/999 is an address that no member
    // has.
    const Case cases[] = {
        {&member_,
         {"--league-add", pointLine},
         64,
         "marchfield: '--league-add' is for the league's hub; this board is a member of CWL (the "
         "hub is 21:1/1)\n"},
        {&member_,
         {"--league-remove", "21:1/100"},
         64,
         "marchfield: '--league-remove' is for the league's hub; this board is a member of CWL "
         "(the hub is 21:1/1)\n"},
        {&hub_, {"--league-remove", "21:1/999"}, 64, "marchfield: no member of CWL at 21:1/999\n"},
        {&hub_,
         {"--league-remove", "21/1:999"},
         64,
         "marchfield: '21/1:999' is not an FTN address (zone:net/node or zone:net/node.point)\n"},
        {&hub_,
         {"--league-remove", "21:1/1"},
         64,
         "marchfield: the hub 21:1/1 cannot leave its own league\n"},
        {&hub_,
         {"--league-add", "marchfield-member OTHER 21:1/7 " + std::string(64, 'a') + " X"},
         64,
         "marchfield: the member line is for the league OTHER, not CWL\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const Ran ran = c.board->Run(c.arguments);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, c.err);
    }
    const Ran garbage = hub_.Run({"--league-add", "marchfield-member CWL"});
    EXPECT_EQ(garbage.status, 64);
    EXPECT_TRUE(garbage.err.starts_with("marchfield: not a member line: ")) << garbage.err;

    // A member removed: the hub sends it nothing more and takes nothing more from it.
    const Ran added = hub_.Run({"--league-add", point_.MemberLine()});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "league CWL: added 99:5/7.3 Far Point to the member list (version 3)\n");
    // The campaign below is dated five seconds ahead of the clock, so that it ends after this
    // removal even when both fall in the same second.
    const Ran removed = hub_.Run({"--league-remove", "99:5/7.3"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "league CWL: removed 99:5/7.3 from the member list\n");
    // (A campaign it finished before its removal would still count: the board's records stand
    // up to its removal.)
    point_.FinishCampaign("Late", RunEnding::kWarWon, 12, 2, std::time(nullptr) + 5);
    ASSERT_EQ(point_.Run({"--league"}).status, 0);
    ASSERT_FALSE(Deliver(point_, hub_).empty());
    const Ran step = hub_.Run({"--league"});
    EXPECT_EQ(step.status, 0) << step.err;
    EXPECT_TRUE(std::regex_match(step.out,
                                 std::regex("league CWL: took 1 packet \\(0 new records, 0 already "
                                            "held, [0-9]+ refused: .*\n")))
        << step.out;
    // The hub ran no step while the point was on its list, so a flow file here would mean that
    // this step wrote to a removed board.
    EXPECT_FALSE(fs::exists(hub_.FlowFileFor(point_)));
    EXPECT_EQ(hub_.StandingsJson().find("Late"), std::string::npos);
}

}  // namespace
}  // namespace marchfield::test

namespace marchfield::test {
namespace {

// 501 records fill a packet of 500 and leave one over. Record 501 is delivered alone, so the hub
// holds 1 record and waits for 1 to 500 until the other packet closes the gap.
TEST_F(LeagueStepE2eTest, TheStatusSaysWhatIsHeldOfEachOriginAndTheGapItWaitsFor) {
    MakeLeague({&member_});
    // More than one packet holds: the second arrives first.
    member_.FinishCampaigns(501, "Caller", RunEnding::kWarLost, 3, 11, kChristmas);
    ASSERT_EQ(member_.Run({"--league"}).status, 0);
    const std::vector<std::string> flow = FileLines(member_.FlowFileFor(hub_));
    ASSERT_EQ(flow.size(), 2u);
    std::vector<std::string> packets;
    for (const std::string& line : flow) packets.push_back(line.substr(1));
    std::string last;
    for (const std::string& packet : packets) {
        // The packet is found by its contents. League and sequence stand side by side in a record,
        // and the spaces keep 501 from matching inside a longer number.
        if (ReadWholeFile(packet).find(" CWL 501 ") != std::string::npos) last = packet;
    }
    ASSERT_FALSE(last.empty());
    fs::rename(last, hub_.Inbound() / fs::path(last).filename());
    ASSERT_EQ(hub_.Run({"--league"}).status, 0);

    const Ran gap = hub_.Run({"--league-status"});
    ASSERT_EQ(gap.status, 0) << gap.err;
    EXPECT_TRUE(std::regex_search(
        gap.out, std::regex("\n  21:1/100 +Pinewood +1 record; gap: waiting for 1..500 \\(holds up "
                            "to 501\\)\n")))
        << gap.out;
    // The hub has a packet for the member although it has no campaign of its own to send.
    EXPECT_TRUE(std::regex_search(
        gap.out, std::regex("\nwaiting to be sent:\n  to 21:1/100 +1 packet \\([0-9]+ bytes\\), "
                            "handed to the mailer\n")))
        << gap.out;

    for (const std::string& packet : packets) {
        if (packet != last) fs::rename(packet, hub_.Inbound() / fs::path(packet).filename());
    }
    ASSERT_EQ(hub_.Run({"--league"}).status, 0);
    const Ran whole = hub_.Run({"--league-status"});
    EXPECT_TRUE(std::regex_search(
        whole.out, std::regex("\n  21:1/100 +Pinewood +501 records, every one of 1..501\n")))
        << whole.out;
}

}  // namespace
}  // namespace marchfield::test
