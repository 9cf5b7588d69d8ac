// The real door started as each Linux board starts it: the caller on the door's standard streams
// (a cooked pseudo-terminal of the board's making), on a socket the board hands over (decoded or
// raw telnet), or on a connection to the board's own server. Each caller plays into the first
// battle and then hangs up, or the board signals the door, and the door ends at once with status
// 0, leaving the caller's terminal as the board made it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linux/line/LineSockets.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

// The caller's end of the streams the board holds (a socket, or a pair of pipes): bytes in, bytes
// out, a hang-up.
class StreamCaller {
  public:
    explicit StreamCaller(int fd) : in_(fd), out_(fd) {}
    StreamCaller(int in, int out) : in_(in), out_(out) {}
    ~StreamCaller() { HangUp(); }
    StreamCaller(const StreamCaller&) = delete;
    StreamCaller& operator=(const StreamCaller&) = delete;

    void Send(const std::string& bytes) {
        ASSERT_EQ(write(out_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string Received() {
        Drain(std::chrono::milliseconds(0));
        return received_;
    }
    bool WaitFor(const std::string& needle) {
        return WaitUntil([&] {
            Drain(std::chrono::milliseconds(50));
            return received_.find(needle) != std::string::npos;
        });
    }
    // The board stops reading what the door sends (a pipe: its read end closed).
    void StopReading() {
        if (in_ >= 0 && in_ != out_) close(in_);
        in_ = -1;
    }
    void HangUp() {
        if (out_ >= 0 && out_ != in_) close(out_);
        if (in_ >= 0) close(in_);
        in_ = out_ = -1;
    }

  private:
    void Drain(std::chrono::milliseconds wait) {
        if (in_ < 0) return;
        pollfd input{in_, POLLIN, 0};
        while (poll(&input, 1, static_cast<int>(wait.count())) > 0) {
            char bytes[4096];
            const ssize_t got = read(in_, bytes, sizeof bytes);
            if (got <= 0) return;
            received_.append(bytes, static_cast<std::size_t>(got));
            wait = std::chrono::milliseconds(0);
        }
    }

    int in_;
    int out_;
    std::string received_;
};

// Both ends of a loopback TCP connection: the door's and the test's.
struct LoopbackPair {
    int door = -1;
    int test = -1;
};

LoopbackPair ConnectLoopback() {
    std::string bound;
    const SocketResult listener = ListenOn("0", bound);
    EXPECT_GE(listener.fd, 0) << listener.message;
    const SocketResult client = ConnectTo(bound, 20000);
    EXPECT_GE(client.fd, 0) << client.message;
    const SocketResult accepted = AcceptOne(listener.fd);
    EXPECT_GE(accepted.fd, 0) << accepted.message;
    return {accepted.fd, client.fd};
}

termios ModesOf(int fd) {
    termios mode{};
    EXPECT_EQ(tcgetattr(fd, &mode), 0);
    return mode;
}

// The terminal a board's forkpty() gives: the system's defaults, echo and line editing on.
void MakeCooked(int fd) {
    termios mode = ModesOf(fd);
    mode.c_iflag |= ICRNL | IXON;
    mode.c_oflag |= OPOST | ONLCR;
    mode.c_lflag |= ECHO | ICANON | ISIG | IEXTEN | ECHOE | ECHOK;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &mode), 0);
}

bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag;
}

// A DOOR32.SYS as the boards write it, CR LF ended: comm type, handle, then the caller.
std::string Door32(const std::string& commType, const std::string& handle,
                   const std::string& minutes) {
    const std::string lines[] = {commType, handle, "38400", "A BOARD", "1", "Jane Caller",
                                 "JANE",   "10",   minutes, "1",       "1"};
    std::string file;
    for (const std::string& line : lines) file += line + "\r\n";
    return file;
}

class BoardsE2eTest : public E2eTest {
  protected:
    BoardsE2eTest() {
        CopySample("PINEWOOD.CFG");
        WriteDropFiles(false);
    }

    // The caller, on whatever line, through the title and the instructions' question to the
    // first battle's first order. `enter` is the Enter key as this board passes it on.
    template <class Caller>
    void PlayIntoTheFirstBattle(Caller& peer, const std::string& enter) {
        ASSERT_TRUE(peer.WaitFor("To Continue.....")) << peer.Received();
        peer.Send(enter);
        ASSERT_TRUE(peer.WaitFor("Do you want instructions")) << peer.Received();
        peer.Send("N" + enter);
        ASSERT_TRUE(peer.WaitFor("Gen. Jackson Helped Push Back The Union Attack."))
            << peer.Received();
        peer.Send(enter);
        ASSERT_TRUE(peer.WaitFor("For Food")) << peer.Received();
        const std::string seen = peer.Received();
        // Each Enter was one Enter: no question was answered twice or skipped.
        EXPECT_EQ(CountOf(seen, "Do you want instructions"), 1u);
        EXPECT_EQ(CountOf(seen, "For Food"), 1u);
        // The sysop's console is nowhere in the caller's stream.
        EXPECT_EQ(seen.find("\x1b[?7l"), std::string::npos);
        EXPECT_EQ(seen.find("\x1b[2J"), std::string::npos);
    }

    // The caller's pseudo-terminal as the board's forkpty() leaves it for the door: cooked, of
    // the board's size. The descriptor is the test's own copy of the door's side.
    int BoardPty(int width, int height) {
        const int fd = open(caller.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        MakeCooked(fd);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(width);
        size.ws_row = static_cast<unsigned short>(height);
        ioctl(fd, TIOCSWINSZ, &size);
        ptyFds_.push_back(fd);
        return fd;
    }

    ~BoardsE2eTest() override {
        for (int fd : ptyFds_) close(fd);
    }

  private:
    std::vector<int> ptyFds_;
};

TEST_F(BoardsE2eTest, SynchronetStandardOnACookedPtyEndsOnTheBoardsHangUpSignal) {
    const int pty = BoardPty(80, 24);
    const termios cooked = ModesOf(pty);
    DoorCommand command;
    command.arguments = {"--stdio", "CALLINFO.BBS"};
    command.environment = {{"SBBSNODE", folder.string()}, {"SBBSNNUM", "1"}};
    command.controllingTerminal = caller.SlavePath();
    command.descriptors = {{0, pty}, {1, pty}, {2, OpenForWriting("stderr.txt")}};
    StartHeadless(command);

    PlayIntoTheFirstBattle(caller, "\r");
    // The door has the terminal raw: ^C, ^S, Enter and echo are the door's to handle.
    const termios raw = ModesOf(pty);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);

    ASSERT_EQ(kill(DoorPid(), SIGHUP), 0);
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_TRUE(SameModes(ModesOf(pty), cooked));
    EXPECT_EQ(ReadFile("stderr.txt"),
              "marchfield: drop file CALLINFO.BBS; line: standard streams (terminal), telnet "
              "decoded by the board; console: none\n");
    EXPECT_EQ(ErrorLog(), "");
}

// What a pipe holds now, without waiting.
std::string Drained(int fd) {
    std::string got;
    pollfd input{fd, POLLIN, 0};
    char bytes[4096];
    while (poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0) {
        const ssize_t n = read(fd, bytes, sizeof bytes);
        if (n <= 0) break;
        got.append(bytes, static_cast<std::size_t>(n));
    }
    return got;
}

// Synchronet's Standard I/O gives the door a pipe of its own as standard error and, by its
// default, copies what comes down it into the caller's output: the start-up note stays off it.
// Its Socket doors' standard error reaches only its log, where the note goes as always.
TEST_F(BoardsE2eTest, UnderSynchronetTheNoteStaysOffAStandardErrorPipeOnlyOnStandardIo) {
    for (const bool standardIo : {true, false}) {
        SCOPED_TRACE(standardIo ? "Standard I/O" : "Socket");
        int errPipe[2];
        ASSERT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
        DoorCommand command;
        command.environment = {{"SBBSNODE", folder.string()}, {"SBBSNNUM", "1"}};
        std::unique_ptr<StreamCaller> socketPeer;
        if (standardIo) {
            const int pty = BoardPty(80, 24);
            command.arguments = {"--stdio", "CALLINFO.BBS"};
            command.controllingTerminal = caller.SlavePath();
            command.descriptors = {{0, pty}, {1, pty}, {2, errPipe[1]}};
            StartHeadless(command);
            PlayIntoTheFirstBattle(caller, "\r");
            EXPECT_EQ(caller.Received().find("marchfield:"), std::string::npos);
            ASSERT_EQ(kill(DoorPid(), SIGHUP), 0);
        } else {
            LoopbackPair socket = ConnectLoopback();
            socketPeer = std::make_unique<StreamCaller>(socket.test);
            command.arguments = {"--socket=5", "CALLINFO.BBS"};
            command.descriptors = {{5, socket.door}, {2, errPipe[1]}};
            StartHeadless(command);
            close(socket.door);
            PlayIntoTheFirstBattle(*socketPeer, "\r");
            socketPeer->HangUp();
        }
        close(errPipe[1]);
        EXPECT_EQ(ExitStatus(), 0);
        EXPECT_EQ(Drained(errPipe[0]),
                  standardIo ? ""
                             : "marchfield: drop file CALLINFO.BBS; line: socket 5, telnet decoded "
                               "by the board; console: none\n");
        close(errPipe[0]);
        EXPECT_EQ(ErrorLog(), "");
    }
}

TEST_F(BoardsE2eTest, ACrashSignalStillPutsTheCallersTerminalBack) {
    const int pty = BoardPty(80, 24);
    const termios cooked = ModesOf(pty);
    DoorCommand command;
    command.arguments = {"--stdio", "CALLINFO.BBS"};
    command.controllingTerminal = caller.SlavePath();
    command.descriptors = {{0, pty}, {1, pty}};
    StartHeadless(command);
    ASSERT_TRUE(caller.WaitFor("To Continue.....")) << caller.Received();
    EXPECT_FALSE(SameModes(ModesOf(pty), cooked));
    // SIGQUIT ends the door from its handler, as a fault in the door would.
    ASSERT_EQ(kill(DoorPid(), SIGQUIT), 0);
    EXPECT_EQ(ExitStatus(), 128 + SIGQUIT);
    EXPECT_TRUE(SameModes(ModesOf(pty), cooked));
}

TEST_F(BoardsE2eTest, SynchronetSocketEndsWhenTheBoardClosesItsEnd) {
    LoopbackPair socket = ConnectLoopback();
    StreamCaller peer(socket.test);
    DoorCommand command;
    command.arguments = {"--socket=5", "CALLINFO.BBS"};
    command.environment = {{"SBBSNODE", folder.string()}};
    command.descriptors = {{5, socket.door}, {2, OpenForWriting("stderr.txt")}};
    StartHeadless(command);
    close(socket.door);

    PlayIntoTheFirstBattle(peer, "\r");
    peer.HangUp();
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(ReadFile("stderr.txt"),
              "marchfield: drop file CALLINFO.BBS; line: socket 5, telnet decoded by the board; "
              "console: none\n");
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(BoardsE2eTest, WwivStdioEndsWhenTheBoardClosesThePty) {
    const int pty = BoardPty(80, 25);
    DoorCommand command;
    command.arguments = {"--stdio", "CALLINFO.BBS"};
    command.controllingTerminal = caller.SlavePath();
    command.descriptors = {{0, pty}, {1, pty}, {2, pty}};
    StartHeadless(command);
    // The test's copy must not keep the terminal open once the board closes its end.
    PlayIntoTheFirstBattle(caller, "\r\n");
    // Standard error is the caller's own terminal here: no note goes to the caller.
    EXPECT_EQ(caller.Received().find("marchfield:"), std::string::npos);
    caller.HangUp();
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(BoardsE2eTest, WwivForkModeSpeaksRawTelnetOnTheInheritedSocket) {
    LoopbackPair socket = ConnectLoopback();
    StreamCaller peer(socket.test);
    DoorCommand command;
    command.arguments = {"--telnet-socket=4", "CALLINFO.BBS"};
    command.descriptors = {{4, socket.door}};
    StartHeadless(command);
    close(socket.door);

    // The board negotiated at the connect; the client now offers its terminal type, which the
    // door refuses, and sends Enter as CR NUL.
    peer.Send("\xff\xfb\x18");
    PlayIntoTheFirstBattle(peer, std::string("\r\0", 2));
    EXPECT_NE(peer.Received().find("\xff\xfe\x18"), std::string::npos);
    // The door starts no negotiation of its own on a socket it was handed.
    EXPECT_EQ(peer.Received().find("\xff\xfb\x01"), std::string::npos);
    peer.HangUp();
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(BoardsE2eTest, EnigmaSocketModeConnectsToTheBoardsServer) {
    std::string bound;
    const SocketResult server = ListenOn("0", bound);
    ASSERT_GE(server.fd, 0);
    // The board runs the door on a pseudo-terminal whose output nobody reads.
    const int pty = BoardPty(80, 25);
    DoorCommand command;
    // ENiGMA's DOOR32.SYS says "telnet, handle -1": the socket is the one the door connects.
    WriteFile("door32.sys", Door32("2", "-1", "546"));
    command.arguments = {"--connect=" + bound, "door32.sys"};
    command.controllingTerminal = caller.SlavePath();
    command.descriptors = {{0, pty}, {1, pty}, {2, pty}};
    StartHeadless(command);

    pollfd knock{server.fd, POLLIN, 0};
    ASSERT_EQ(poll(&knock, 1, 20000), 1) << "the door never connected";
    const SocketResult accepted = AcceptOne(server.fd);
    ASSERT_GE(accepted.fd, 0);
    StreamCaller peer(accepted.fd);
    PlayIntoTheFirstBattle(peer, "\r");
    peer.HangUp();
    EXPECT_EQ(ExitStatus(), 0);
    // The pseudo-terminal got the start-up note and nothing of a console.
    const std::string onPty = caller.Received();
    EXPECT_NE(onPty.find("marchfield: drop file door32.sys; line: connected to " + bound),
              std::string::npos)
        << onPty;
    EXPECT_EQ(onPty.find('\x1b'), std::string::npos) << onPty;
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(BoardsE2eTest, VisionStdioOnPipesEndsWhenTheBoardStopsReading) {
    int toDoor[2];
    int fromDoor[2];
    ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
    StreamCaller peer(fromDoor[0], toDoor[1]);
    DoorCommand command;
    command.arguments = {"--stdio", "CALLINFO.BBS"};
    command.descriptors = {{0, toDoor[0]}, {1, fromDoor[1]}, {2, fromDoor[1]}};
    StartHeadless(command);
    close(toDoor[0]);
    close(fromDoor[1]);

    PlayIntoTheFirstBattle(peer, "\r\n");
    // Standard error is the caller's pipe too: the note stays off the caller's screen.
    EXPECT_EQ(peer.Received().find("marchfield:"), std::string::npos);
    // The board closes the door's output, and the door's echo of the next key finds it closed:
    // that is the hang-up, not a SIGPIPE that would kill the door.
    peer.StopReading();
    peer.Send("1");
    EXPECT_EQ(ExitStatus(), 0);
    peer.HangUp();
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(BoardsE2eTest, VisionSocketModeIsFoundOnDescriptor3ByTheEnvironment) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    StreamCaller peer(pair[1]);
    // ViSiON/3 writes 0/0 into DOOR32.SYS even here: only the environment names the socket.
    WriteFile("door32.sys", Door32("0", "0", "60"));
    DoorCommand command;
    command.arguments = {"door32.sys"};
    command.environment = {{"DOOR_SOCKET_FD", "3"}, {"BBS_NODE", "1"}};
    command.descriptors = {{3, pair[0]}, {2, OpenForWriting("stderr.txt")}};
    StartHeadless(command);
    close(pair[0]);

    PlayIntoTheFirstBattle(peer, "\r");
    peer.HangUp();
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_EQ(ReadFile("stderr.txt"),
              "marchfield: drop file door32.sys; line: socket 3, telnet decoded by the board "
              "(found by DOOR_SOCKET_FD); console: none (standard output is no terminal)\n");
    EXPECT_EQ(ErrorLog(), "");
}

// A caller's 255 on each stream a board has already decoded: the 255 is a key, and so is the byte
// after it (a letter, a digit, Enter, a 255 of a doubled pair, one coming in a later read), each
// echoed and kept as on a line that carries no telnet at all; a 255 that nothing follows is the
// key 255 once the moment it waits for a command byte has passed.
TEST_F(BoardsE2eTest, A255OnADecodedStreamIsAKeyAndSoIsTheByteAfterIt) {
    enum class Kind { kStdioPipes, kSocketOption, kDropFileSocket };
    for (const Kind kind : {Kind::kStdioPipes, Kind::kSocketOption, Kind::kDropFileSocket}) {
        SCOPED_TRACE(kind == Kind::kStdioPipes     ? "--stdio on pipes"
                     : kind == Kind::kSocketOption ? "--socket"
                                                   : "the drop file's socket");
        std::filesystem::remove(Path("PINEWOOD.ERR"));
        DoorCommand command;
        std::unique_ptr<StreamCaller> peer;
        std::vector<int> doorsEnds;
        if (kind == Kind::kStdioPipes) {
            int toDoor[2];
            int fromDoor[2];
            ASSERT_EQ(pipe2(toDoor, O_CLOEXEC), 0);
            ASSERT_EQ(pipe2(fromDoor, O_CLOEXEC), 0);
            peer = std::make_unique<StreamCaller>(fromDoor[0], toDoor[1]);
            command.arguments = {"--stdio", "CALLINFO.BBS"};
            command.descriptors = {{0, toDoor[0]}, {1, fromDoor[1]}};
            doorsEnds = {toDoor[0], fromDoor[1]};
        } else {
            const LoopbackPair socket = ConnectLoopback();
            peer = std::make_unique<StreamCaller>(socket.test);
            if (kind == Kind::kSocketOption) {
                command.arguments = {"--socket=5", "CALLINFO.BBS"};
                command.descriptors = {{5, socket.door}};
            } else {
                WriteFile("door32.sys", Door32("2", "6", "60"));
                command.arguments = {"door32.sys"};
                command.descriptors = {{6, socket.door}};
            }
            doorsEnds = {socket.door};
        }
        command.descriptors[2] = OpenForWriting("stderr.txt");
        StartHeadless(command);
        for (const int fd : doorsEnds) close(fd);

        PlayIntoTheFirstBattle(*peer, "\r");
        const std::size_t prompt = peer->Received().size();
        const std::string ff = "\xff";
        peer->Send(ff + "a");
        peer->Send(ff + "7");
        peer->Send(ff + ff);
        peer->Send("b" + ff);
        // The 255 that ends a read waits for the next byte to be told from a command, but only
        // for a moment: no byte follows, so it is the key 255, echoed without another key.
        ASSERT_TRUE(peer->WaitFor(" a 7 b ")) << peer->Received().substr(prompt);
        peer->Send("c");
        peer->Send(ff + "\r");
        ASSERT_TRUE(peer->WaitFor("Men's Salaries")) << peer->Received().substr(prompt);
        // A 255 goes out as the blank it is drawn as; the reply holds no number, so food is $0
        // and the next question follows at once.
        const std::string answered = peer->Received().substr(prompt);
        const std::string expected =
            " a 7 b c \r\n\r\x1b[1;37;40mHow Much Do You Wish To Spend For Your Men's Salaries  ";
        EXPECT_EQ(answered.substr(0, expected.size()), expected) << answered;
        peer->HangUp();
        EXPECT_EQ(ExitStatus(), 0);
        EXPECT_EQ(ErrorLog(), "");
    }
}

TEST_F(BoardsE2eTest, ACallerOnTheSysopsOwnTerminalIsRefusedWithAClearMessage) {
    // A WWIV caller-information file names its port by a bare digit, so the line would be
    // standard input: here that is the sysop's console in the pane.
    callerInfo[28] = "1";
    WriteDropFiles(false);
    DoorCommand command;
    command.arguments = {"CALLINFO.BBS"};
    command.redirections = "2> stderr.txt";
    StartInPane(command);
    EXPECT_EQ(ExitStatus(), 69) << pane->Capture();
    EXPECT_EQ(ReadFile("stderr.txt"),
              "marchfield: the caller's line: standard input is the sysop's console, not a "
              "caller: name the line with --stdio (a board's terminal), --device=PATH or "
              "--listen=PORT; ERROR # 68  AT  141  IN Marchfield\n");
    EXPECT_NE(ErrorLog().find("ERROR # 68"), std::string::npos) << ErrorLog();
}

// A sysop who starts the door by hand on a board's socket line: the standard streams lead
// nowhere, and the console is drawn on the controlling terminal (the pane) only when asked for.
TEST_F(BoardsE2eTest, TheConsoleGoesOnTheControllingTerminalOnlyWhenAskedFor) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "--console" : "no --console");
        std::string bound;
        const SocketResult server = ListenOn("0", bound);
        ASSERT_GE(server.fd, 0);
        DoorCommand command;
        command.arguments = {"--connect=" + bound, "CALLINFO.BBS"};
        if (asked) command.arguments.insert(command.arguments.begin(), "--console");
        command.redirections = "< /dev/null > /dev/null 2> stderr.txt";
        StartInPane(command);
        pollfd knock{server.fd, POLLIN, 0};
        ASSERT_EQ(poll(&knock, 1, 20000), 1) << "the door never connected";
        const SocketResult accepted = AcceptOne(server.fd);
        ASSERT_GE(accepted.fd, 0);
        StreamCaller peer(accepted.fd);
        ASSERT_TRUE(peer.WaitFor("To Continue.....")) << peer.Received();
        if (asked) {
            ASSERT_TRUE(PaneShows("Pinewood Hollow BBS Presents Marchfield"));
            EXPECT_TRUE(PaneShows("JANE CALLER"));
        } else {
            // The door has drawn all it ever draws by the time the caller sees the title.
            const std::string shown = pane->Capture();
            EXPECT_EQ(shown.find("Presents Marchfield"), std::string::npos) << shown;
            EXPECT_EQ(shown.find("JANE CALLER"), std::string::npos) << shown;
        }
        peer.HangUp();
        EXPECT_EQ(ExitStatus(), 0) << pane->Capture();
        if (asked) {
            EXPECT_TRUE(PaneShows("Carrier Dropped.  Reloading WILDCAT!"));
        } else {
            EXPECT_EQ(pane->Capture().find("Carrier Dropped"), std::string::npos);
        }
        EXPECT_NE(ReadFile("stderr.txt")
                      .find(asked ? "; console: the controlling terminal\n" : "; console: none\n"),
                  std::string::npos)
            << ReadFile("stderr.txt");
        std::filesystem::remove(Path("door.status"));
        std::filesystem::remove(Path("door.pid"));
    }
}

// A line the board gets wrong ends the door at once and clearly: one sentence on standard error,
// one line in the log, the sysexits status of an unavailable line.
TEST_F(BoardsE2eTest, ALineThatCannotBeHadEndsTheDoorClearly) {
    const int notSocket = OpenForWriting("not-a-socket");
    std::string busy;
    const SocketResult listener = ListenOn("0", busy);
    ASSERT_GE(listener.fd, 0);
    std::string refused;
    const SocketResult gone = ListenOn("0", refused);
    ASSERT_GE(gone.fd, 0);
    close(gone.fd);
    const std::string busyPort = busy.substr(busy.rfind(':') + 1);
    struct Case {
        std::vector<std::string> arguments;
        std::map<int, int> descriptors;
        std::string message;
    };
    const Case cases[] = {
        {{"--socket=7", "CALLINFO.BBS"}, {}, "descriptor 7 is not open"},
        {{"--telnet-socket=5", "CALLINFO.BBS"}, {{5, notSocket}}, "descriptor 5 is not a socket"},
        {{"--connect=" + refused, "CALLINFO.BBS"},
         {},
         "cannot connect to " + refused + ": Connection refused"},
        {{"--listen=" + busyPort, "CALLINFO.BBS"},
         {},
         "cannot listen on 127.0.0.1:" + busyPort + ": Address already in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        DoorCommand command;
        command.arguments = c.arguments;
        command.descriptors = c.descriptors;
        command.descriptors[2] = OpenForWriting("stderr.txt");
        std::filesystem::remove(Path("PINEWOOD.ERR"));
        StartHeadless(command);
        EXPECT_EQ(ExitStatus(), 69);
        EXPECT_EQ(ReadFile("stderr.txt"), "marchfield: the caller's line: " + c.message +
                                              "; ERROR # 68  AT  141  IN Marchfield\n");
        EXPECT_EQ(ErrorLog(), "ERROR # 68  AT  141  IN Marchfield\r\n");
    }
    close(listener.fd);
}

}  // namespace
}  // namespace marchfield::test
