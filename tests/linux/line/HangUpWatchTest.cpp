// The caller going away is seen by the wait whatever the door waits for: with the caller's bytes
// left unread (the door waits for room, or for the sysop alone), every kind of line is still
// watched for the hang-up, on real pseudo-terminals, pipes and loopback sockets, and a paused
// read takes no key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "linux/LinuxPlatform.h"
#include "linux/line/LinuxSerialLine.h"
#include "linux/line/LinuxStreamLine.h"
#include "linux/line/OutputQueue.h"
#include "support/HangUpCases.h"
#include "support/PtyPeer.h"

namespace marchfield::test {
namespace {

using Kind = HangUpLine;
using Way = HangUpWay;
enum class Waiting { kForRoom, kForTheSysop };

void PrintTo(Waiting waiting, std::ostream* out) {
    *out << (waiting == Waiting::kForRoom ? "WaitingForRoom" : "WaitingForTheSysop");
}

LineSettings Device(const std::string& path) {
    LineSettings settings;
    settings.port = path;
    settings.speed = 38400;
    return settings;
}

// One kind of line, open for the door, with the caller's (or the board's) ends held by the test.
class CallerEnds {
  public:
    explicit CallerEnds(Kind kind) : kind_(kind) {}
    ~CallerEnds() {
        if (queue_) queue_->Close();
        for (int fd : {input_, output_}) {
            if (fd >= 0) close(fd);
        }
    }

    void Open() {
        LinuxStreamLine::Ends ends;
        ends.owned = true;
        switch (kind_) {
            case Kind::kDevicePty: {
                auto serial = std::make_unique<LinuxSerialLine>();
                ASSERT_EQ(serial->Open(Device(pty_.SlavePath())), 0);
                queue_ = std::make_unique<OutputQueue>(std::move(serial));
                return;
            }
            case Kind::kStdioPty: {
                const int fd = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                ends.input = ends.output = fd;
                break;
            }
            case Kind::kStdioPipes: {
                int toDoor[2];
                int fromDoor[2];
                ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
                ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
                fcntl(fromDoor[0], F_SETPIPE_SZ, 4096);
                ends.input = toDoor[0];
                ends.output = fromDoor[1];
                output_ = toDoor[1];
                input_ = fromDoor[0];
                break;
            }
            case Kind::kDecodedSocket:
            case Kind::kRawTelnetSocket:
                SmallLoopback(ends.input, input_);
                ends.output = ends.input;
                output_ = -1;
                if (kind_ == Kind::kRawTelnetSocket) ends.telnet = TelnetMode::kRaw;
                break;
            case Kind::kListen:
                FAIL() << "only a whole door listens for its caller";
        }
        auto stream = std::make_unique<LinuxStreamLine>();
        stream->Attach(ends);
        queue_ = std::make_unique<OutputQueue>(std::move(stream));
    }

    OutputQueue& queue() { return *queue_; }

    void Type(const std::string& keys) {
        if (kind_ == Kind::kDevicePty || kind_ == Kind::kStdioPty) {
            pty_.Send(keys);
            return;
        }
        const int fd = output_ >= 0 ? output_ : input_;
        ASSERT_EQ(write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The caller's side of a socket is one descriptor for both ways.
    int CallerSocket() const { return input_; }

    void HangUp(Way way) {
        switch (way) {
            case Way::kClose:
            case Way::kEio:
                if (kind_ == Kind::kDevicePty || kind_ == Kind::kStdioPty) {
                    pty_.HangUp();
                } else {
                    CloseInput();
                    CloseOutput();
                }
                return;
            case Way::kReset: {
                const linger abort{1, 0};
                setsockopt(input_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                CloseInput();
                return;
            }
            case Way::kHalfClose:
                shutdown(input_, SHUT_WR);
                return;
            case Way::kStdinClosed:
                CloseOutput();
                return;
            case Way::kStopsReading:
                CloseInput();
                return;
        }
    }

  private:
    void CloseInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    void CloseOutput() {
        if (output_ >= 0) close(output_);
        output_ = -1;
    }

    Kind kind_;
    PtyPeer pty_;
    // The test's ends: what the door writes is read on input_, the caller's keys go to output_
    // (a socket's one descriptor is input_).
    int input_ = -1;
    int output_ = -1;
    std::unique_ptr<OutputQueue> queue_;
};

// One wait of the platform's for the line with the caller's bytes left unread: poll what the
// queue watches, then hand it the result.
void WaitPaused(OutputQueue& queue, int milliseconds) {
    std::vector<pollfd> watched;
    queue.Watch(watched, false);
    poll(watched.data(), watched.size(), milliseconds);
    queue.Ready(watched);
}

using HangUpCase = std::tuple<Kind, Way, Waiting>;

class HangUpWatchTest : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpWatchTest, OneWaitSeesTheHangUpAndTakesNoKey) {
    const auto [kind, way, waiting] = GetParam();
    CallerEnds ends(kind);
    ASSERT_NO_FATAL_FAILURE(ends.Open());
    OutputQueue& queue = ends.queue();
    if (waiting == Waiting::kForRoom) {
        // Far more than any of these lines holds: the rest waits in the queue.
        ASSERT_TRUE(queue.Write(std::string(1'000'000, 'x')));
        ASSERT_TRUE(queue.WriteQueued());
        ASSERT_GT(queue.Unsent(), 0u);
    }
    // A key typed while reading is paused stays where it is.
    ends.Type("k");
    WaitPaused(queue, 200);
    EXPECT_FALSE(queue.ByteWaiting());
    ASSERT_FALSE(queue.HungUp());

    ends.HangUp(way);
    // Reaching the time-out here is the fault: the wait would have slept on to the stall.
    WaitPaused(queue, 10'000);
    EXPECT_TRUE(queue.HungUp());
    EXPECT_EQ(queue.ReadModemStatus() & SerialLine::kCarrierDetect, 0);
    EXPECT_FALSE(queue.Write("after"));
}

// Every line but the port the door listens on, which only a whole door serves; a write that
// finds the caller gone is the platform's own test below.
std::vector<HangUpCase> Cases() {
    std::vector<HangUpCase> cases;
    for (const Kind kind : kEveryHangUpLine) {
        if (kind == Kind::kListen) continue;
        for (const Way way : WaysToHangUp(kind)) {
            if (way == Way::kEio) continue;
            for (const Waiting waiting : {Waiting::kForRoom, Waiting::kForTheSysop}) {
                cases.emplace_back(kind, way, waiting);
            }
        }
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<HangUpCase>& info) {
    const Waiting waiting = std::get<2>(info.param);
    return std::string(Name(std::get<0>(info.param))) + "_" + Name(std::get<1>(info.param)) + "_" +
           (waiting == Waiting::kForRoom ? "WaitingForRoom" : "WaitingForTheSysop");
}

INSTANTIATE_TEST_SUITE_P(EveryLine, HangUpWatchTest, ::testing::ValuesIn(Cases()), CaseName);

// Once reading resumes, the key that waited through the paused waits is the door's.
TEST(HangUpWatchKeysTest, AKeyLeftUnreadWhilePausedIsReadOnceTheDoorReadsAgain) {
    for (const Kind kind : {Kind::kDevicePty, Kind::kStdioPipes, Kind::kDecodedSocket}) {
        SCOPED_TRACE(Name(kind));
        CallerEnds ends(kind);
        ASSERT_NO_FATAL_FAILURE(ends.Open());
        ends.Type("k");
        WaitPaused(ends.queue(), 200);
        ASSERT_FALSE(ends.queue().ByteWaiting());
        std::vector<pollfd> watched;
        ends.queue().Watch(watched, true);
        poll(watched.data(), watched.size(), 10'000);
        ends.queue().Ready(watched);
        ASSERT_TRUE(ends.queue().ByteWaiting());
        EXPECT_EQ(ends.queue().ReadByte(), 'k');
    }
}

// The write at the start of a wait for room finds the caller gone (EIO on a pseudo-terminal
// whose other end closed): the line leaves the poll set, and the wait must end at once instead
// of sleeping to its due tick.
TEST(PlatformHangUpTest, AWriteThatFindsTheCallerGoneEndsAWaitThatWatchesTheSysopAlone) {
    PtyPeer peer;
    LinuxPlatform platform(ConsolePlace::kNone);
    ASSERT_EQ(platform.line().Open(Device(peer.SlavePath())), 0);
    ASSERT_TRUE(platform.line().Write(std::string(200'000, 'x')));
    ASSERT_GT(platform.line().Unsent(), 0u);
    EXPECT_FALSE(platform.EndRequested());
    peer.HangUp();
    // Some twenty seconds of ticks: a wait that slept on would return only then.
    const std::uint64_t due = platform.clock().Ticks() + 20 * 18;
    const auto began = std::chrono::steady_clock::now();
    platform.WaitForInput(WaitSources::kKeyboardOnly, due);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_LT(platform.clock().Ticks(), due);
    EXPECT_EQ(platform.line().ReadModemStatus() & SerialLine::kCarrierDetect, 0);
    // The statistics screen, which watches the sysop alone, ends on it too.
    EXPECT_TRUE(platform.EndRequested());
}

}  // namespace
}  // namespace marchfield::test
