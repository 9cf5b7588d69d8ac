// The real door with a caller who stops reading while a long stretch of the game is typed ahead:
// the door keeps what the caller has not taken, blocks in its one poll() instead of spinning,
// keeps the sysop's screen up to date and sees a hang-up at once; once the caller reads again the
// stream is the one a caller who reads at once gets.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

const std::string kPause = "To Continue.....";
const std::string kStrategy = "What's Your strategy General ?";

// The title, no instructions, the first battle with nothing spent, then a strategy the door does
// not take, asked again and again (each time with the strategy table: some 100 KB in all), and
// the surrender. Nothing of it depends on the door's random value.
std::string TypedAhead() {
    std::string keys = "\rN\r\r0\r0\r0\r";
    for (int refused = 0; refused < 400; ++refused) keys += "9\r";
    return keys + "5\r";
}

// How often the process has given up the processor: every wake of a blocked door counts one.
long Switches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long total = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos) {
            total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

// Where the process is blocked in the kernel ("poll_schedule_timeout" while it polls).
std::string BlockedIn(pid_t pid) {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    return where;
}

class StalledCallerE2eTest : public E2eTest {
  protected:
    StalledCallerE2eTest() { WriteDropFiles(); }

    // The door at the title, then the whole stretch typed ahead by a caller who reads no more.
    void StallWithTheGameTypedAhead() {
        StartInPane();
        ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
        received_ = caller.Received().size();
        caller.Send(TypedAhead());
        // The sysop's screen keeps up while the caller's bytes wait: it shows the refused
        // strategies, whichever of their screens the door was drawing when the caller's line
        // filled up.
        ASSERT_TRUE(WaitUntil([&] {
            const std::string shown = pane->Capture();
            return shown.find("Artillery Attack") != std::string::npos ||
                   shown.find("Some General !  Try To Read Next Time.") != std::string::npos;
        })) << pane->Capture();
        door_ = DoorPid();
        ASSERT_TRUE(WaitUntil([&] { return BlockedIn(door_).find("poll") != std::string::npos; }))
            << BlockedIn(door_);
    }

    std::size_t received_ = 0;
    pid_t door_ = -1;
};

TEST_F(StalledCallerE2eTest, EveryByteArrivesInOrderOnceTheCallerReadsAgain) {
    // A caller who reads at once, for the stream to compare with.
    StartInPane();
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    caller.Send(TypedAhead());
    ASSERT_TRUE(caller.WaitFor("Reloads")) << caller.Received();
    ASSERT_EQ(ExitStatus(), 0);
    const std::string fast = caller.Received();
    ASSERT_GT(fast.size(), 100'000u);
    pane.reset();

    StallWithTheGameTypedAhead();
    // The door is held with most of the stretch still to answer, and sleeps: while the caller
    // reads nothing the door hardly wakes (a door that woke every tick would wake some 18 times a
    // second, one that spun thousands).
    const long before = Switches(door_);
    int looks = 0;
    WaitUntil([&] { return ++looks == 40; });
    EXPECT_LT(Switches(door_) - before, 6);
    EXPECT_NE(BlockedIn(door_).find("poll"), std::string::npos) << BlockedIn(door_);
    ASSERT_TRUE(caller.WaitFor("Reloads")) << caller.Received().size();
    EXPECT_EQ(ExitStatus(), 0);
    const std::string stalled = caller.Received().substr(fast.size());
    EXPECT_EQ(stalled.size(), fast.size());
    EXPECT_TRUE(stalled == fast) << "the streams differ";
}

TEST_F(StalledCallerE2eTest, AHangUpIsSeenWhileTheDoorWaitsForRoom) {
    StallWithTheGameTypedAhead();
    caller.HangUp();
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_TRUE(PaneShows("Carrier Dropped.  Reloading WILDCAT!"));
}

}  // namespace
}  // namespace marchfield::test
