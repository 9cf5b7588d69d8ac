// The caller's line on sockets: handed over (decoded or raw telnet), connected to a board's
// server, or accepted on the door's own port; the test plays the board's or the caller's end on
// loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "linux/line/LineChoice.h"
#include "linux/line/LineSockets.h"
#include "linux/line/OutputQueue.h"
#include "platform/ErrorNumbers.h"

namespace marchfield::test {
namespace {

constexpr char kIac = '\xff';

struct SocketPair {
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~SocketPair() {
        for (int fd : fds) {
            if (fd >= 0) close(fd);
        }
    }
    int door() const { return fds[0]; }
    int peer() const { return fds[1]; }
    void ClosePeer() {
        close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

void SendAll(int fd, const std::string& bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// What the peer has been sent, waiting up to a generous deadline for `count` bytes.
std::string ReceiveAtLeast(int fd, std::size_t count) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 100) <= 0) continue;
        char bytes[512];
        const ssize_t n = recv(fd, bytes, sizeof bytes, 0);
        if (n <= 0) break;
        got.append(bytes, static_cast<std::size_t>(n));
    }
    return got;
}

// The caller's keys as the door reads them: one wait of the platform's after another (what is
// queued written, the line watched, what poll() found handed over), taking what is waiting; the
// line's telnet answers go out as the output queue sends them.
std::string ReadKeys(OutputQueue& line, std::size_t count) {
    std::string keys;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (keys.size() < count && std::chrono::steady_clock::now() < deadline) {
        while (line.ByteWaiting()) {
            const int byte = line.ReadByte();
            if (byte < 0) return keys;
            keys += static_cast<char>(byte);
        }
        if (line.PollDescriptor() < 0) break;
        std::vector<pollfd> watched;
        line.Watch(watched, true);
        if (poll(watched.data(), watched.size(), 100) > 0) line.Ready(watched);
        line.WriteQueued();
    }
    return keys;
}

LineSettings SocketSettings(LineKind kind, int fd) {
    LineSettings settings;
    settings.kind = kind;
    settings.descriptor = fd;
    return settings;
}

TEST(StreamLineTest, ADecodedSocketCarriesTheDoorsBytesAndTheCallersEnter) {
    SocketPair pair;
    OutputQueue line;
    ASSERT_EQ(line.Open(SocketSettings(LineKind::kSocket, pair.door())), 0);
    EXPECT_EQ(line.opening().Description(),
              "socket " + std::to_string(pair.door()) + ", telnet decoded by the board");
    // Nothing is offered on a socket a board hands over.
    ASSERT_TRUE(line.Write(std::string("Hi\xff\r\n\r", 6)));
    ASSERT_TRUE(line.WriteQueued());
    EXPECT_EQ(ReceiveAtLeast(pair.peer(), 6), "Hi \r\n\r");
    SendAll(pair.peer(), std::string("1\r\n2\r\0"
                                     "3\n",
                                     8));
    EXPECT_EQ(ReadKeys(line, 6), "1\r2\r3\r");
    EXPECT_GE(line.ReadModemStatus(), SerialLine::kCarrierDetect);
    // The socket is the door's for the run and no shell's: it is close-on-exec.
    EXPECT_NE(fcntl(pair.door(), F_GETFD) & FD_CLOEXEC, 0);
}

// A decoded stream's 255 that ends what was read is held for the next byte, which tells a key from
// a telnet command: a command byte within the time-out makes it a command, no byte by the time-out
// makes it the key 255. The wait wakes at each tick while one is held, and the tick is the line's.
TEST(StreamLineTest, AHeldByte255IsAKeyOnceNoByteFollowsItInTime) {
    SocketPair pair;
    OutputQueue line;
    std::uint64_t tick = 1000;
    line.currentTick = [&] { return tick; };
    line.Wants(true);
    ASSERT_EQ(line.Open(SocketSettings(LineKind::kSocket, pair.door())), 0);
    EXPECT_EQ(line.MillisecondsToDue(), -1);

    SendAll(pair.peer(), "x\xff");
    EXPECT_EQ(ReadKeys(line, 1), "x");
    for (; tick < 1000 + kCallerKeyWaitTicks; ++tick) {
        EXPECT_TRUE(line.HoldsByte());
        EXPECT_GE(line.MillisecondsToDue(), 0);
        EXPECT_FALSE(line.HasWork());
        EXPECT_FALSE(line.ByteWaiting());
    }
    EXPECT_TRUE(line.HasWork());
    ASSERT_TRUE(line.ByteWaiting());
    EXPECT_EQ(line.ReadByte(), 0xff);
    EXPECT_FALSE(line.HoldsByte());
    EXPECT_EQ(line.MillisecondsToDue(), -1);

    // Held again; a command byte comes within the time-out: a command, and no key at all.
    SendAll(pair.peer(), "\xff");
    for (int i = 0; i < 200 && !line.HoldsByte(); ++i) {
        std::vector<pollfd> watched;
        line.Watch(watched, true);
        if (poll(watched.data(), watched.size(), 100) > 0) line.Ready(watched);
    }
    ASSERT_TRUE(line.HoldsByte());
    ++tick;
    SendAll(pair.peer(), "\xfb\x01y");
    EXPECT_EQ(ReadKeys(line, 1), "y");
    EXPECT_FALSE(line.HoldsByte());
    tick += 10;
    EXPECT_FALSE(line.ByteWaiting());
}

TEST(StreamLineTest, ARawTelnetSocketDoublesByte255AndAnswersWithoutOffering) {
    SocketPair pair;
    OutputQueue line;
    ASSERT_EQ(line.Open(SocketSettings(LineKind::kTelnetSocket, pair.door())), 0);
    ASSERT_TRUE(line.Write("a\xff"));
    ASSERT_TRUE(line.WriteQueued());
    EXPECT_EQ(ReceiveAtLeast(pair.peer(), 3), "a\xff\xff");
    // Terminal type is refused; echo, already the door's, gets no answer; the key comes through.
    SendAll(pair.peer(), std::string{kIac, '\xfd', '\x18', kIac, '\xfd', '\x01', 'y', '\r', '\0'});
    EXPECT_EQ(ReadKeys(line, 2), "y\r");
    EXPECT_EQ(ReceiveAtLeast(pair.peer(), 3), std::string({kIac, '\xfc', '\x18'}));
}

TEST(StreamLineTest, TheCallerHangingUpIsALostCarrierAndWritingOnDoesNoHarm) {
    SocketPair pair;
    OutputQueue line;
    ASSERT_EQ(line.Open(SocketSettings(LineKind::kSocket, pair.door())), 0);
    SendAll(pair.peer(), "k");
    pair.ClosePeer();
    // The key sent before the hang-up still arrives; then the line is down.
    EXPECT_EQ(ReadKeys(line, 2), "k");
    EXPECT_FALSE(line.ByteWaiting());
    EXPECT_EQ(line.ReadModemStatus(), 0);
    EXPECT_EQ(line.PollDescriptor(), -1);
    // A write to a closed socket neither kills the door (SIGPIPE) nor claims success.
    EXPECT_FALSE(line.Write("anyone there?"));
    // DTR is a tty's: the return to the BBS reads and writes the control byte as on any line.
    const int control = line.ReadModemControl();
    EXPECT_GE(control, 0);
    EXPECT_TRUE(line.WriteModemControl(control | SerialLine::kDataTerminalReady));
    line.Close();
    EXPECT_FALSE(line.IsOpen());
}

TEST(StreamLineTest, AWriteThatFindsTheCallerGoneIsAHangUpToo) {
    SocketPair pair;
    OutputQueue line;
    ASSERT_EQ(line.Open(SocketSettings(LineKind::kSocket, pair.door())), 0);
    pair.ClosePeer();
    ASSERT_TRUE(line.Write("hello"));
    EXPECT_FALSE(line.WriteQueued());
    EXPECT_EQ(line.ReadModemStatus(), 0);
}

// A client that floods option requests and never reads the answers: the answers wait in the
// output queue, and the caller's bytes are left unread once it is full, so the door's memory
// stays bounded however long the storm goes on.
TEST(StreamLineTest, AnOptionStormFromAClientThatNeverReadsHoldsTheQueueBounded) {
    SocketPair pair;
    ASSERT_EQ(fcntl(pair.peer(), F_SETFL, O_NONBLOCK), 0);
    OutputQueue queue;
    ASSERT_EQ(queue.Open(SocketSettings(LineKind::kTelnetSocket, pair.door())), 0);
    std::string storm;
    for (int i = 0; i < 4096; ++i) storm += std::string{kIac, '\xfd', '\x18'};  // DO TTYPE
    std::size_t sent = 0;
    for (int wait = 0; wait < 4000; ++wait) {
        const ssize_t put = send(pair.peer(), storm.data(), storm.size(), MSG_NOSIGNAL);
        if (put > 0) sent += static_cast<std::size_t>(put);
        // One wait of the platform's: the queue is written, then the line watched.
        queue.WriteQueued();
        std::vector<pollfd> watched;
        queue.Watch(watched, true);
        if (!watched.empty() && poll(watched.data(), watched.size(), 0) > 0) queue.Ready(watched);
        // At most one read of requests (4096 bytes) is answered past the mark.
        ASSERT_LE(queue.Unsent(), OutputQueue::kReadPauseBytes + 4096);
    }
    // The storm was far larger than what is held: the rest waits in the client's own buffers.
    EXPECT_GT(sent, 4 * OutputQueue::kReadPauseBytes);
    EXPECT_FALSE(queue.ByteWaiting());
    EXPECT_GE(queue.Unsent(), OutputQueue::kReadPauseBytes);
}

TEST(StreamLineTest, DescriptorsThatAreNoStreamSocketAreRefusedClearly) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const int datagram = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(datagram, 0);
    const int closed = dup(pipeFds[0]);
    close(closed);
    struct Case {
        int fd;
        std::string message;
    };
    const Case cases[] = {
        {closed, "descriptor " + std::to_string(closed) + " is not open"},
        {-1, "descriptor -1 is not open"},
        {pipeFds[0], "descriptor " + std::to_string(pipeFds[0]) + " is not a socket"},
        {datagram, "descriptor " + std::to_string(datagram) + " is not a stream socket"},
    };
    for (const Case& c : cases) {
        for (LineKind kind : {LineKind::kSocket, LineKind::kTelnetSocket}) {
            OutputQueue line;
            EXPECT_EQ(line.Open(SocketSettings(kind, c.fd)), error::kDeviceUnavailable);
            EXPECT_EQ(line.FailureMessage(), c.message);
            EXPECT_FALSE(line.IsOpen());
        }
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
    close(datagram);
}

// A loopback port that nothing listens on: bound, then given up.
std::string FreePort() {
    std::string bound;
    const SocketResult listener = ListenOn("0", bound);
    EXPECT_GE(listener.fd, 0);
    close(listener.fd);
    return bound.substr(bound.rfind(':') + 1);
}

TEST(StreamLineTest, ConnectReachesTheBoardsServerAndARefusalIsClear) {
    std::string bound;
    const SocketResult server = ListenOn("127.0.0.1:0", bound);
    ASSERT_GE(server.fd, 0);
    LineSettings settings;
    settings.kind = LineKind::kConnect;
    settings.port = bound;
    OutputQueue line;
    ASSERT_EQ(line.Open(settings), 0);
    EXPECT_EQ(line.opening().Description(),
              "connected to " + bound + ", telnet decoded by the board");
    const SocketResult board = AcceptOne(server.fd);
    ASSERT_GE(board.fd, 0);
    ASSERT_TRUE(line.Write("to the board"));
    ASSERT_TRUE(line.WriteQueued());
    EXPECT_EQ(ReceiveAtLeast(board.fd, 12), "to the board");
    close(board.fd);
    line.Close();

    struct Case {
        std::string where;
        std::string message;
    };
    const std::string port = FreePort();
    const Case failures[] = {
        {"127.0.0.1:" + port, "cannot connect to 127.0.0.1:" + port + ": Connection refused"},
        {"localhost", "\"localhost\" is not HOST:PORT"},
        {"127.0.0.1:99999", "\"127.0.0.1:99999\" is not HOST:PORT"},
    };
    for (const Case& c : failures) {
        settings.port = c.where;
        EXPECT_EQ(line.Open(settings), error::kDeviceUnavailable);
        EXPECT_EQ(line.FailureMessage(), c.message);
    }
}

TEST(StreamLineTest, ListeningTakesOneCallerOnLoopbackAndABusyPortIsClear) {
    std::string bound;
    const SocketResult listener = ListenOn("0", bound);
    ASSERT_GE(listener.fd, 0);
    EXPECT_TRUE(bound.starts_with("127.0.0.1:")) << bound;

    std::string again;
    const SocketResult busy = ListenOn(bound, again);
    EXPECT_EQ(busy.fd, -1);
    EXPECT_EQ(busy.error, error::kDeviceUnavailable);
    EXPECT_EQ(busy.message, "cannot listen on " + bound + ": Address already in use");

    std::string host, port;
    ASSERT_TRUE(SplitHostPort(bound, "", host, port));
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const SocketResult caller = AcceptOne(listener.fd);
    ASSERT_GE(caller.fd, 0);
    EXPECT_TRUE(caller.peer.starts_with("127.0.0.1:")) << caller.peer;
    // The listener is closed once the one caller is in: nobody else gets through.
    const int second = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_NE(connect(second, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(second);
    close(caller.fd);
    close(client);
}

TEST(StreamLineTest, TheSysopCanGiveUpWaitingForACaller) {
    std::string bound;
    const SocketResult listener = ListenOn("0", bound);
    ASSERT_GE(listener.fd, 0);
    int keyboard[2];
    ASSERT_EQ(pipe2(keyboard, O_CLOEXEC), 0);
    ASSERT_EQ(write(keyboard[1], "ab\x03", 3), 3);
    AcceptStops stops;
    stops.keyboardFd = keyboard[0];
    const SocketResult none = AcceptOne(listener.fd, stops);
    EXPECT_EQ(none.fd, -1);
    EXPECT_EQ(none.error, error::kSysopGaveUp);
    EXPECT_EQ(none.message, "no caller came: the sysop stopped waiting");
    close(keyboard[0]);
    close(keyboard[1]);
}

TEST(StreamLineTest, AKeyboardThatIsGoneLeavesTheWaitToTheCaller) {
    std::string bound;
    const SocketResult listener = ListenOn("0", bound);
    ASSERT_GE(listener.fd, 0);
    int keyboard[2];
    ASSERT_EQ(pipe2(keyboard, O_CLOEXEC), 0);
    close(keyboard[1]);  // the sysop's terminal is gone: its reads end at once, for ever
    const SocketResult client = ConnectTo(bound, 20000);
    ASSERT_GE(client.fd, 0);
    AcceptStops stops;
    stops.keyboardFd = keyboard[0];
    const SocketResult caller = AcceptOne(listener.fd, stops);
    EXPECT_GE(caller.fd, 0) << caller.message;
    close(caller.fd);
    close(client.fd);
    close(keyboard[0]);
}

TEST(StreamLineTest, HostAndPortAreSplitTheWayTheOptionsWriteThem) {
    struct Case {
        std::string text;
        std::string defaultHost;
        bool ok;
        std::string host;
        std::string port;
    };
    const Case cases[] = {
        {"127.0.0.1:2323", "", true, "127.0.0.1", "2323"},
        {"2323", "127.0.0.1", true, "127.0.0.1", "2323"},
        {"0.0.0.0:23", "127.0.0.1", true, "0.0.0.0", "23"},
        {"[::1]:2323", "", true, "::1", "2323"},
        {"bbs.example:7000", "", true, "bbs.example", "7000"},
        {"2323", "", false, "", ""},
        {":2323", "", false, "", ""},
        {"host:", "", false, "", ""},
        {"host:23x", "", false, "", ""},
        {"host:65536", "", false, "", ""},
        {"::1:23", "", false, "", ""},
        {"[::1]2323", "", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host, port;
        ASSERT_EQ(SplitHostPort(c.text, c.defaultHost, host, port), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(LineChoiceTest, TheBoardsHandOverIsFoundInTheDocumentedOrder) {
    struct Case {
        const char* board;
        LineFacts facts;
        LineKind kind;
        int descriptor;
    };
    auto facts = [](int environmentSocket, int dropFileSocket, bool inputIsCaller, bool portUsable,
                    bool synchronet) {
        LineFacts found;
        found.environmentSocket = environmentSocket;
        found.dropFileSocket = dropFileSocket;
        found.inputIsCaller = inputIsCaller;
        found.portUsable = portUsable;
        found.synchronetNode = synchronet;
        found.port = "COM1";
        return found;
    };
    const Case cases[] = {
        {"ViSiON/3 socket: fd 3 by the environment", facts(3, -1, false, false, false),
         LineKind::kSocket, 3},
        {"the environment before the drop file", facts(3, 7, true, true, false), LineKind::kSocket,
         3},
        {"Synchronet Socket: DOOR32.SYS line 2", facts(-1, 5, false, false, true),
         LineKind::kSocket, 5},
        {"Synchronet Standard: the pty", facts(-1, -1, true, false, true), LineKind::kStdio, -1},
        {"ViSiON/3 pipes", facts(-1, -1, true, false, false), LineKind::kStdio, -1},
        {"a serial board's device", facts(-1, -1, false, true, false), LineKind::kDevice, -1},
        {"a caller-information port before standard input", facts(-1, -1, true, true, false),
         LineKind::kDevice, -1},
        {"the drop file's socket before its port", facts(-1, 6, true, true, false),
         LineKind::kSocket, 6},
        {"never a Synchronet COM1", facts(-1, -1, false, true, true), LineKind::kAutomatic, -1},
        {"never a port the drop file cannot name", facts(-1, -1, false, false, false),
         LineKind::kAutomatic, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        const LineChoice choice = ChooseLine(c.facts);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.descriptor, c.descriptor);
        EXPECT_EQ(choice.reason.empty(), c.kind == LineKind::kAutomatic);
    }
}

TEST(LineChoiceTest, TheConsoleStaysOffTheCallersAndTheBoardsStreams) {
    struct Case {
        LineKind kind;
        bool local;
        bool asked;
        bool inputIsCaller;
        ConsolePlace place;
    };
    using enum LineKind;
    const Case cases[] = {
        {kDevice, false, false, true, ConsolePlace::kStandardStreams},
        {kListen, false, false, true, ConsolePlace::kStandardStreams},
        {kAutomatic, true, false, true, ConsolePlace::kStandardStreams},
        {kStdio, false, false, true, ConsolePlace::kNone},
        {kSocket, false, false, false, ConsolePlace::kNone},
        {kTelnetSocket, false, false, true, ConsolePlace::kNone},
        {kConnect, false, false, true, ConsolePlace::kNone},
        {kAutomatic, false, false, true, ConsolePlace::kNone},
        {kAutomatic, false, false, false, ConsolePlace::kStandardStreams},
        {kStdio, false, true, true, ConsolePlace::kControllingTerminal},
        {kSocket, false, true, false, ConsolePlace::kControllingTerminal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseConsole(c.kind, c.local, c.asked, c.inputIsCaller), c.place)
            << static_cast<int>(c.kind) << " local " << c.local << " asked " << c.asked;
    }
}

}  // namespace
}  // namespace marchfield::test
