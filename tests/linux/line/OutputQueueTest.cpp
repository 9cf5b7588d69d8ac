// The output queue over a real pseudo-terminal: what the caller has not taken stays queued and is
// handed over in order as the line makes room, a raw telnet line gets its bytes encoded in the
// queue, and a line that hung up takes nothing more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "linux/line/LinuxSerialLine.h"
#include "linux/line/LinuxStreamLine.h"
#include "linux/line/OutputQueue.h"
#include "support/PtyPeer.h"

namespace marchfield::test {
namespace {

LineSettings Device(const std::string& path) {
    LineSettings settings;
    settings.port = path;
    settings.speed = 38400;
    return settings;
}

// One wait of the platform's for the line: poll what the queue watches, then hand it the result.
void WaitOnce(OutputQueue& queue, bool readWanted, int milliseconds) {
    std::vector<pollfd> watched;
    queue.Watch(watched, readWanted);
    poll(watched.data(), watched.size(), milliseconds);
    queue.Ready(watched);
}

std::unique_ptr<CallerChannel> OpenDevice(const std::string& path) {
    auto serial = std::make_unique<LinuxSerialLine>();
    EXPECT_EQ(serial->Open(Device(path)), 0);
    return serial;
}

class OutputQueueTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(queue.IsOpen()); }

    PtyPeer peer;
    OutputQueue queue{OpenDevice(peer.SlavePath())};
};

TEST_F(OutputQueueTest, WritesAreKeptUntilTheWaitAndGoOutInOneWrite) {
    ASSERT_TRUE(queue.Write("one "));
    ASSERT_TRUE(queue.Write("two"));
    EXPECT_EQ(queue.Unsent(), 7u);
    EXPECT_TRUE(queue.WriteQueued());
    EXPECT_EQ(queue.Unsent(), 0u);
    ASSERT_TRUE(peer.WaitFor("one two"));
    EXPECT_EQ(peer.Received(), "one two");
}

// Far more than the pseudo-terminal holds, with a caller who reads nothing for a while: the door
// never blocks and never drops a byte; the rest goes out as the caller reads again.
TEST_F(OutputQueueTest, ACallerWhoStopsReadingLosesNothing) {
    std::string bytes;
    for (int i = 0; i < 400'000; ++i) bytes += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(queue.Write(bytes));
    EXPECT_TRUE(queue.WriteQueued());
    const std::size_t held = queue.Unsent();
    EXPECT_GT(held, 0u);
    EXPECT_LT(held, bytes.size());
    // Watched for room only while something is queued, never for the caller's bytes unless
    // asked, and always for the hang-up.
    std::vector<pollfd> watched;
    queue.Watch(watched, false);
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_EQ(watched[0].events, POLLOUT);
    while (queue.Unsent() > 0) {
        peer.Received();
        WaitOnce(queue, false, 1000);
    }
    ASSERT_TRUE(peer.WaitFor(bytes.substr(bytes.size() - 100)));
    EXPECT_TRUE(peer.Received() == bytes);
    watched.clear();
    queue.Watch(watched, false);
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_EQ(watched[0].events, 0);
}

TEST_F(OutputQueueTest, ALineThatHungUpTakesNothingMoreAndHasNoCarrier) {
    ASSERT_TRUE(queue.Write("before"));
    peer.HangUp();
    WaitOnce(queue, true, 10'000);
    EXPECT_EQ(queue.ReadModemStatus() & SerialLine::kCarrierDetect, 0);
    EXPECT_FALSE(queue.Write("after"));
}

TEST_F(OutputQueueTest, AnEndRequestReadsAsNoCarrier) {
    bool asked = false;
    queue.endRequested = [&] { return asked; };
    EXPECT_NE(queue.ReadModemStatus() & SerialLine::kCarrierDetect, 0);
    asked = true;
    EXPECT_EQ(queue.ReadModemStatus() & SerialLine::kCarrierDetect, 0);
}

// The close hands over what is queued before the line is closed.
TEST_F(OutputQueueTest, CloseSendsWhatIsQueuedFirst) {
    std::string bytes(100'000, 'z');
    bytes += "END";
    ASSERT_TRUE(queue.Write(bytes));
    std::thread reader([&] { peer.WaitFor("END", std::chrono::seconds(20)); });
    queue.Close();
    reader.join();
    EXPECT_FALSE(queue.IsOpen());
    EXPECT_TRUE(peer.Received() == bytes);
}

// On a raw telnet line the queue holds the bytes as they go on the wire, so a write cut short
// never splits a doubled 255; the line's answers to the caller's options follow in order.
TEST(OutputQueueTelnetTest, TheQueueHoldsTelnetEncodedBytesAndTheLinesAnswers) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    OutputQueue queue;
    LineSettings settings;
    settings.kind = LineKind::kTelnetSocket;
    settings.descriptor = pair[0];
    ASSERT_EQ(queue.Open(settings), 0);
    ASSERT_TRUE(queue.Write("a\xff"));
    EXPECT_EQ(queue.Unsent(), 3u);
    // The caller asks for terminal type; the answer is queued behind the door's bytes.
    const std::string ask = "\xff\xfd\x18";
    ASSERT_EQ(write(pair[1], ask.data(), ask.size()), 3);
    WaitOnce(queue, true, 10'000);
    EXPECT_TRUE(queue.WriteQueued());
    std::string got;
    char buffer[64];
    while (got.size() < 6) {
        const ssize_t n = read(pair[1], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, std::string("a\xff\xff\xff\xfc\x18"));
    queue.Close();
    close(pair[1]);
}

// A door that is itself the telnet server opens with its offer: the queue sends it before the
// first of the door's bytes, however soon the door writes.
TEST(OutputQueueTelnetTest, TheOpeningOfferGoesBeforeTheDoorsFirstBytes) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    LinuxStreamLine::Ends ends;
    ends.input = ends.output = pair[0];
    ends.owned = true;
    ends.telnet = TelnetMode::kRaw;
    ends.negotiated = false;
    auto stream = std::make_unique<LinuxStreamLine>();
    stream->Attach(ends);
    OutputQueue queue(std::move(stream));
    ASSERT_TRUE(queue.Write("hi\xff"));
    EXPECT_TRUE(queue.WriteQueued());
    const std::string offer = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03";
    const std::string expected = offer + "hi\xff\xff";
    std::string got;
    char buffer[64];
    while (got.size() < expected.size()) {
        const ssize_t n = read(pair[1], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, expected);
    queue.Close();
    close(pair[1]);
}

}  // namespace
}  // namespace marchfield::test
