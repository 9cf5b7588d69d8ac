// The real door on every kind of line a board hands over, the caller hanging up in every way that
// line allows, while the door waits for a key, for room on the line (a caller who stopped
// reading) or for the sysop at the statistics screen: the door ends at once, long before any
// stall time-out, with the hang-up's ending (status 0, "Carrier Dropped" on the console, nothing
// more to the caller, nothing logged).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "linux/line/LineSockets.h"
#include "support/E2eTest.h"
#include "support/HangUpCases.h"

namespace marchfield::test {
namespace {

// Far below the five-minute stall, far above any wake of a working door.
constexpr std::chrono::seconds kWithinATick{10};

using Kind = HangUpLine;
using Way = HangUpWay;
enum class Waiting { kForAKey, kForRoom, kAtTheStatsScreen };

const char* Name(Waiting waiting) {
    switch (waiting) {
        case Waiting::kForAKey:
            return "WaitingForAKey";
        case Waiting::kForRoom:
            return "WaitingForRoom";
        case Waiting::kAtTheStatsScreen:
            return "AtTheStatsScreen";
    }
    return "?";
}

void PrintTo(Waiting waiting, std::ostream* out) {
    *out << Name(waiting);
}

// Enter as each line's caller sends it: a raw telnet line carries CR NUL.
std::string Enter(Kind kind) {
    if (kind == Kind::kRawTelnetSocket || kind == Kind::kListen) return std::string("\r\0", 2);
    return "\r";
}

// The title, no instructions, the first battle with nothing spent, then a strategy the door does
// not take, asked again and again (each time with the strategy table, some 250 bytes), and the
// surrender: far more than the line holds for a caller who reads nothing. A socket the door
// accepts itself has the system's growing buffers (some megabytes): it gets that much more.
std::string TypedAhead(Kind kind) {
    const std::string enter = Enter(kind);
    std::string keys = enter + "N" + enter + enter + "0" + enter + "0" + enter + "0" + enter;
    const int refusals = kind == Kind::kListen ? 30'000 : 400;
    for (int refused = 0; refused < refusals; ++refused) keys += "9" + enter;
    return keys + "5" + enter;
}

std::string ProcFile(pid_t pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The door blocked in its poll() with no byte read or written for a good many looks in a row:
// it waits, and nothing it is given wakes it.
bool Settled(pid_t pid) {
    std::string last;
    int same = 0;
    return WaitUntil([&] {
        const std::string now = ProcFile(pid, "wchan") + "|" + ProcFile(pid, "io");
        same = now == last && now.find("poll") != std::string::npos ? same + 1 : 0;
        last = now;
        return same >= 10;
    });
}

// A loopback port nothing listens on now.
std::string FreePort() {
    std::string bound;
    const SocketResult listener = ListenOn("0", bound);
    EXPECT_GE(listener.fd, 0) << listener.message;
    close(listener.fd);
    return bound.substr(bound.rfind(':') + 1);
}

// A connection to the door's own port, with a small receive buffer.
int ConnectSmall(int port) {
    const int small = 4096;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The sysop's terminal of a door with its console on its controlling terminal: read as soon as
// the door writes, as a terminal does (a console that is not read holds its frames, and the last
// one held at the door's end is never drawn), its screen played in at the end.
class SysopTerminal {
  public:
    SysopTerminal() : reader_([this] { Read(); }) {}
    ~SysopTerminal() {
        stop_ = true;
        reader_.join();
    }
    const std::string& Path() const { return peer_.SlavePath(); }
    void Type(const std::string& keys) {
        const std::lock_guard<std::mutex> hold(mutex_);
        peer_.Send(keys);
    }
    std::string Received() {
        const std::lock_guard<std::mutex> hold(mutex_);
        return peer_.Received();
    }
    // The console is 25 rows; the row below it takes the line feed with which the door leaves
    // the terminal, so that nothing drawn scrolls out of the screen played in.
    bool Shows(const std::string& text) {
        return WaitUntil([&] {
            VtScreen screen(26, 80);
            screen.Feed(Received());
            return RowOf(screen, text) > 0;
        });
    }

  private:
    void Read() {
        while (!stop_) {
            if (!peer_.WaitForBytes(std::chrono::milliseconds(10))) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const std::lock_guard<std::mutex> hold(mutex_);
            peer_.Received();
        }
    }

    PtyPeer peer_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

using HangUpCase = std::tuple<Kind, Way, Waiting>;

class HangUpE2eTest : public E2eTest, public ::testing::WithParamInterface<HangUpCase> {
  protected:
    HangUpE2eTest() { WriteDropFiles(); }
    ~HangUpE2eTest() override {
        for (int fd : {in_, out_}) {
            if (fd >= 0) close(fd);
        }
    }

    // The door on the case's kind of line, headless, its console on the sysop's terminal.
    void Start() {
        DoorCommand command;
        command.controllingTerminal = sysop_.Path();
        command.descriptors = {{2, OpenForWriting("stderr.txt")}};
        std::vector<int> handedOver;
        switch (kind_) {
            case Kind::kDevicePty:
                command.arguments = {"--console", "LAUNCH.TXT"};
                break;
            case Kind::kStdioPty: {
                const int pty = open(caller.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                ASSERT_GE(pty, 0);
                handedOver.push_back(pty);
                command.arguments = {"--console", "--stdio", "CALLINFO.BBS"};
                command.descriptors[0] = pty;
                command.descriptors[1] = pty;
                break;
            }
            case Kind::kStdioPipes: {
                int toDoor[2];
                int fromDoor[2];
                ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
                ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
                fcntl(fromDoor[0], F_SETPIPE_SZ, 4096);
                out_ = toDoor[1];
                in_ = fromDoor[0];
                handedOver = {toDoor[0], fromDoor[1]};
                command.arguments = {"--console", "--stdio", "CALLINFO.BBS"};
                command.descriptors[0] = toDoor[0];
                command.descriptors[1] = fromDoor[1];
                break;
            }
            case Kind::kDecodedSocket:
            case Kind::kRawTelnetSocket: {
                int doorEnd = -1;
                ASSERT_NO_FATAL_FAILURE(SmallLoopback(doorEnd, in_));
                handedOver.push_back(doorEnd);
                const bool raw = kind_ == Kind::kRawTelnetSocket;
                command.arguments = {"--console", raw ? "--telnet-socket=5" : "--socket=5",
                                     "CALLINFO.BBS"};
                command.descriptors[5] = doorEnd;
                break;
            }
            case Kind::kListen:
                command.arguments = {"--console", "--listen=" + FreePort(), "CALLINFO.BBS"};
                break;
        }
        StartHeadless(command);
        for (int fd : handedOver) close(fd);
        if (kind_ == Kind::kListen) {
            const std::string waiting = "waiting for a telnet caller on 127.0.0.1:";
            ASSERT_TRUE(WaitUntil([&] {
                return ReadFile("stderr.txt").find(waiting) != std::string::npos;
            })) << ReadFile("stderr.txt");
            const std::string note = ReadFile("stderr.txt");
            in_ = ConnectSmall(std::atoi(note.c_str() + note.find(waiting) + waiting.size()));
            ASSERT_GE(in_, 0);
        }
    }

    void Send(const std::string& bytes) {
        if (IsPty(kind_)) {
            caller.Send(bytes);
            return;
        }
        const int fd = out_ >= 0 ? out_ : in_;
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Everything the caller has been sent so far.
    std::string Received() {
        if (IsPty(kind_)) return caller.Received();
        pollfd input{in_, POLLIN, 0};
        while (in_ >= 0 && poll(&input, 1, 0) > 0) {
            char bytes[4096];
            const ssize_t got = read(in_, bytes, sizeof bytes);
            if (got <= 0) break;
            received_.append(bytes, static_cast<std::size_t>(got));
        }
        return received_;
    }

    // What the caller's end holds up to the door's close; true once it is read.
    bool ReadToTheEnd() {
        pollfd input{in_, POLLIN, 0};
        if (poll(&input, 1, 100) <= 0) return false;
        char bytes[4096];
        const ssize_t got = read(in_, bytes, sizeof bytes);
        if (got > 0) received_.append(bytes, static_cast<std::size_t>(got));
        return got <= 0;
    }

    bool CallerSees(const std::string& text) {
        return WaitUntil([&] { return Received().find(text) != std::string::npos; });
    }

    void HangUp(Way way) {
        switch (way) {
            case Way::kClose:
            case Way::kEio:
                if (IsPty(kind_)) {
                    caller.HangUp();
                } else {
                    CloseEnd(in_);
                    CloseEnd(out_);
                }
                return;
            case Way::kReset: {
                const linger abort{1, 0};
                setsockopt(in_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                CloseEnd(in_);
                return;
            }
            case Way::kHalfClose:
                shutdown(in_, SHUT_WR);
                return;
            case Way::kStdinClosed:
                CloseEnd(out_);
                return;
            case Way::kStopsReading:
                CloseEnd(in_);
                return;
        }
    }

    static void CloseEnd(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    Kind kind_ = std::get<0>(GetParam());
    SysopTerminal sysop_;
    // The test's ends of pipes and sockets: the door's output is read on in_, the caller's keys
    // go to out_ (a socket's one descriptor is in_).
    int in_ = -1;
    int out_ = -1;
    std::string received_;
};

TEST_P(HangUpE2eTest, TheDoorEndsAtOnceAsAHangUp) {
    const auto [kind, way, waiting] = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(CallerSees("To Continue.....")) << Received();
    const pid_t door = DoorPid();
    switch (waiting) {
        case Waiting::kForAKey:
            break;
        case Waiting::kAtTheStatsScreen:
            sysop_.Type("\x1bOQ");
            ASSERT_TRUE(sysop_.Shows("Press any key to continue"));
            break;
        case Waiting::kForRoom:
            Send(TypedAhead(kind));
            break;
    }
    ASSERT_TRUE(Settled(door)) << ProcFile(door, "wchan");
    if (waiting == Waiting::kForRoom) {
        // Held with the game still to play: the end of the war has not been drawn.
        ASSERT_EQ(sysop_.Received().find("Reloads"), std::string::npos);
    }
    if (way == Way::kEio) {
        // The caller takes a little and hangs up at once: the door, woken for the room, finds
        // the caller gone as it writes.
        caller.ReadSome(4096);
    }
    HangUp(way);

    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(ExitStatus(std::chrono::duration_cast<std::chrono::milliseconds>(kWithinATick)), 0)
        << ReadFile("stderr.txt");
    EXPECT_LT(std::chrono::steady_clock::now() - began, kWithinATick);
    EXPECT_TRUE(sysop_.Shows("Carrier Dropped.  Reloading WILDCAT!"));
    EXPECT_EQ(ErrorLog(), "");
    // A caller who can still read is sent nothing more: no closing lines for the one who left.
    if (way == Way::kHalfClose || way == Way::kStdinClosed) {
        EXPECT_TRUE(WaitUntil([&] { return ReadToTheEnd(); }));
        EXPECT_EQ(received_.find("Reloads"), std::string::npos);
    }
}

std::vector<HangUpCase> Cases() {
    std::vector<HangUpCase> cases;
    for (const Kind kind : kEveryHangUpLine) {
        for (const Way way : WaysToHangUp(kind)) {
            for (const Waiting waiting :
                 {Waiting::kForAKey, Waiting::kForRoom, Waiting::kAtTheStatsScreen}) {
                // A write that finds the caller gone needs the door writing.
                if (way == Way::kEio && waiting != Waiting::kForRoom) continue;
                cases.emplace_back(kind, way, waiting);
            }
        }
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<HangUpCase>& info) {
    return std::string(Name(std::get<0>(info.param))) + "_" + Name(std::get<1>(info.param)) + "_" +
           Name(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryLine, HangUpE2eTest, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace marchfield::test
