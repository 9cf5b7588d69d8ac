// The league's mailer alone: Debian's binkd, one per board on loopback, moves the files named in
// the boards' flow files between a hub and three members (a node of the hub's zone, a point, a
// node of another zone), each into the right inbound, byte for byte, and deletes what `^` marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/Binkd.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

namespace fs = std::filesystem;

struct Board {
    std::string address;
    int zone;
    std::string name;
};

const std::vector<Board> kBoards = {{"99:1/1", 99, "Hub Hollow"},
                                    {"99:1/2", 99, "Member Mill"},
                                    {"99:1/3.1", 99, "Point Pond"},
                                    {"98:1/4", 98, "Far Fields"}};

class BinkdTransferE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (BinkdProgram().empty()) GTEST_SKIP() << "no binkd installed";
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::path(::testing::TempDir()) /
                ("marchfield-binkd-" + std::string(test->name()) + "-" + std::to_string(getpid()));
        fs::remove_all(root_);
        for (std::size_t i = 0; i < kBoards.size(); ++i) {
            mailers_.push_back(std::make_unique<BinkdMailer>(root_ / ("board" + std::to_string(i)),
                                                             kBoards[i].address, kBoards[i].zone,
                                                             kBoards[i].name));
        }
        LinkAll();
        for (auto& mailer : mailers_) ASSERT_TRUE(mailer->StartServer());
        LinkAll();  // a server may have moved to another port
    }
    // The hub knows every member, each member the hub, each link with its own password.
    void LinkAll() {
        for (std::size_t i = 1; i < mailers_.size(); ++i) {
            const std::string password = "link" + std::to_string(i);
            Hub().SetNode({mailers_[i]->Address(), mailers_[i]->Port(), password});
            mailers_[i]->SetNode({Hub().Address(), Hub().Port(), password});
        }
    }
    void TearDown() override {
        mailers_.clear();
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    BinkdMailer& Hub() { return *mailers_[0]; }

    // A file of `bytes` in the sender's spool, named with `^` in its flow file for `to`.
    fs::path Queue(BinkdMailer& from, const std::string& to, const std::string& name,
                   const std::string& bytes) {
        const fs::path spool = root_ / ("spool-" + std::to_string(from.Port()));
        fs::create_directories(spool);
        WriteFile((spool / name).string(), bytes);
        const fs::path flow = from.FlowFile(to);
        fs::create_directories(flow.parent_path());
        const std::string before = ReadWholeFile(flow.string());
        WriteFile(flow.string(), before + "^" + (spool / name).string() + "\n");
        return spool / name;
    }

    fs::path root_;
    std::vector<std::unique_ptr<BinkdMailer>> mailers_;
};

TEST_F(BinkdTransferE2eTest, PollsMoveFlowFilesBetweenTheHubAndEveryMember) {
    // What each board expects in its secure inbound: name -> bytes.
    std::map<std::string, std::map<std::string, std::string>> expected;
    std::vector<fs::path> sent;
    for (std::size_t i = 1; i < mailers_.size(); ++i) {
        BinkdMailer& member = *mailers_[i];
        const std::string up = "up" + std::to_string(i) + ".txt";
        const std::string down = "down" + std::to_string(i) + ".txt";
        const std::string upBytes = "from " + member.Address() + std::string(100 * i, 'u') + "\n";
        const std::string downBytes = "to " + member.Address() + "\r\n\x01\xff" + "\n";
        sent.push_back(Queue(member, Hub().Address(), up, upBytes));
        sent.push_back(Queue(Hub(), member.Address(), down, downBytes));
        expected[Hub().Address()][up] = upBytes;
        expected[member.Address()][down] = downBytes;
    }
    // The flow files are where binkd looks for them: a point's below its node, another zone's in
    // the outbound of that zone.
    EXPECT_TRUE(fs::exists(Hub().Outbound() / "00010002.flo"));
    EXPECT_TRUE(fs::exists(Hub().Outbound() / "00010003.pnt" / "00000001.flo"));
    EXPECT_TRUE(fs::exists(Hub().Outbound().string() + ".062/00010004.flo"));
    EXPECT_TRUE(fs::exists(mailers_[3]->Outbound().string() + ".063/00010001.flo"));

    // The members call the hub: each session carries both ways.
    for (std::size_t i = 1; i < mailers_.size(); ++i) {
        const BinkdPoll poll = mailers_[i]->Poll({Hub().Address()});
        EXPECT_EQ(poll.status, 0) << poll.log;
        EXPECT_EQ(poll.SessionsDone(), 1) << poll.log;
        std::cout << "poll of the hub from " << mailers_[i]->Address() << ": " << poll.took.count()
                  << " ms\n";
    }
    for (const auto& mailer : mailers_) {
        SCOPED_TRACE(mailer->Address());
        std::map<std::string, std::string> got;
        for (const auto& entry : fs::directory_iterator(mailer->Inbound())) {
            got[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
        }
        EXPECT_EQ(got, expected[mailer->Address()]);
        EXPECT_TRUE(fs::is_empty(mailer->NonsecureInbound()));
    }
    for (const fs::path& path : sent) EXPECT_FALSE(fs::exists(path)) << path;
    for (std::size_t i = 1; i < mailers_.size(); ++i) {
        EXPECT_FALSE(fs::exists(Hub().FlowFile(mailers_[i]->Address())));
        EXPECT_FALSE(fs::exists(mailers_[i]->FlowFile(Hub().Address())));
    }
}

TEST_F(BinkdTransferE2eTest, ACallToAStoppedServerIsRefusedAndLeavesTheFlowFileForLater) {
    BinkdMailer& member = *mailers_[1];
    const fs::path file = Queue(Hub(), member.Address(), "later.txt", "for later\n");
    member.StopServer();
    const BinkdPoll refused = Hub().Poll({member.Address()});
    EXPECT_EQ(refused.Refused(), 1) << refused.log;
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(Hub().FlowFile(member.Address())));
    EXPECT_TRUE(fs::is_empty(member.Inbound()));

    ASSERT_TRUE(member.StartServer());
    Hub().SetNode({member.Address(), member.Port(), "link1"});
    const BinkdPoll poll = Hub().Poll({member.Address()});
    EXPECT_EQ(poll.SessionsDone(), 1) << poll.log;
    EXPECT_EQ(ReadWholeFile((member.Inbound() / "later.txt").string()), "for later\n");
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace marchfield::test
