// The platform's one wait serves every party registered with it: a party's descriptor wakes the
// wait, and the party is handed back exactly the entries it named, with what poll() found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "linux/LinuxPlatform.h"
#include "linux/WaitSource.h"

namespace marchfield::test {
namespace {

struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() {
        close(ends[0]);
        close(ends[1]);
    }
    void Say() const { ASSERT_EQ(write(ends[1], "x", 1), 1); }
    int ends[2] = {-1, -1};
};

// A party watching the read ends of its pipes; it notes what each wait handed it.
class PipeParty : public WaitSource {
  public:
    explicit PipeParty(std::vector<const Pipe*> pipes) : pipes_(std::move(pipes)) {}
    void Watch(std::vector<pollfd>& watched) override {
        for (const Pipe* pipe : pipes_) watched.push_back({pipe->ends[0], POLLIN, 0});
    }
    void Ready(std::span<const pollfd> entries) override {
        given.assign(entries.begin(), entries.end());
        ++readies;
    }
    int MillisecondsToDue() const override { return due; }
    bool HasWork() const override { return work; }

    std::vector<pollfd> given;
    int readies = 0;
    int due = -1;
    bool work = false;

  private:
    std::vector<const Pipe*> pipes_;
};

class WaitTest : public ::testing::Test {
  protected:
    // A wait for the sysop's keys that nothing of the door's ends for a minute.
    void WaitLong() {
        const auto started = std::chrono::steady_clock::now();
        platform.WaitForInput(WaitSources::kKeyboardOnly,
                              platform.clock().Ticks() + kTicksPerMinute);
        waited = std::chrono::steady_clock::now() - started;
    }

    LinuxPlatform platform{ConsolePlace::kNone};
    std::chrono::steady_clock::duration waited{};
};

TEST_F(WaitTest, APartysDescriptorWakesTheWaitAndEachPartyGetsItsOwnEntries) {
    Pipe first;
    Pipe second;
    Pipe third;
    PipeParty one({&first});
    PipeParty two({&second, &third});
    platform.AddWaitSource(one);
    platform.AddWaitSource(two);

    std::thread waker([&] { third.Say(); });
    WaitLong();
    waker.join();
    EXPECT_LT(waited, std::chrono::seconds(30));
    ASSERT_EQ(one.readies, 1);
    ASSERT_EQ(one.given.size(), 1u);
    EXPECT_EQ(one.given[0].fd, first.ends[0]);
    EXPECT_EQ(one.given[0].revents, 0);
    ASSERT_EQ(two.readies, 1);
    ASSERT_EQ(two.given.size(), 2u);
    EXPECT_EQ(two.given[0].fd, second.ends[0]);
    EXPECT_EQ(two.given[0].revents, 0);
    EXPECT_EQ(two.given[1].fd, third.ends[0]);
    EXPECT_NE(two.given[1].revents & POLLIN, 0);

    // Removed, a party is watched no more.
    platform.RemoveWaitSource(two);
    first.Say();
    WaitLong();
    EXPECT_EQ(one.readies, 2);
    EXPECT_NE(one.given[0].revents & POLLIN, 0);
    EXPECT_EQ(two.readies, 1);
}

TEST_F(WaitTest, APartysDeadlineEndsTheWaitAndItsWorkSkipsIt) {
    Pipe pipe;
    PipeParty party({&pipe});
    platform.AddWaitSource(party);

    party.due = 0;
    WaitLong();
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(party.readies, 1);
    EXPECT_EQ(party.given[0].revents, 0);

    // Work for the door: the wait returns without polling anyone.
    party.due = -1;
    party.work = true;
    WaitLong();
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(party.readies, 1);
}

}  // namespace
}  // namespace marchfield::test
