// The sysop's seat from another terminal: the real door started as a board starts it (with no
// console of its own, or with one in a tmux pane), and `marchfield --attach` in a tmux pane of
// 80x25 as the sysop's terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "linux/line/LineSockets.h"
#include "support/DropFileFolder.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

using namespace std::chrono_literals;

const std::string kPause = "To Continue.....";
const std::string kInstructions = "Do you want instructions ?";
const std::string kKeysText =
    "[F2]..User Stats   [F7]..Chat  [F10]..Dump User  [Alt-D]..DOS   Time Left:";
const std::string kDetachKey = "C-]";

constexpr int kBlack = 0;
constexpr int kBrightYellow = 11;
constexpr int kBrightMagenta = 13;
constexpr int kBrightWhite = 15;

// The terminal modes a program can leave changed behind it, as tmux reports them for the pane.
const std::string kPaneModes =
    "cursor=#{cursor_flag} wrap=#{wrap_flag} insert=#{insert_flag} keypad=#{keypad_flag} "
    "keys=#{keypad_cursor_flag} origin=#{origin_flag} alternate=#{alternate_on} "
    "scroll=#{scroll_region_upper}-#{scroll_region_lower}";

// The first process below `parent` whose name is `name`; 0 when there is none.
pid_t DescendantNamed(pid_t parent, const std::string& name) {
    const std::string task = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent);
    std::ifstream list(task + "/children");
    for (pid_t child = 0; list >> child;) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string command;
        std::getline(comm, command);
        if (command == name) return child;
        if (const pid_t below = DescendantNamed(child, name); below > 0) return below;
    }
    return 0;
}

// Runs a shell command to its end; its exit status.
int Status(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The caller's end of a loopback connection the board hands the door.
class SocketCaller {
  public:
    SocketCaller() {
        std::string bound;
        const SocketResult listener = ListenOn("127.0.0.1:0", bound);
        EXPECT_GE(listener.fd, 0) << listener.message;
        const SocketResult client = ConnectTo(bound, 20000);
        EXPECT_GE(client.fd, 0) << client.message;
        const SocketResult accepted = AcceptOne(listener.fd, -1);
        EXPECT_GE(accepted.fd, 0) << accepted.message;
        close(listener.fd);
        fd_ = client.fd;
        doorEnd = accepted.fd;
    }
    ~SocketCaller() {
        if (fd_ >= 0) close(fd_);
        if (doorEnd >= 0) close(doorEnd);
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string Received() {
        for (;;) {
            pollfd ready{fd_, POLLIN, 0};
            char bytes[4096];
            if (poll(&ready, 1, 0) <= 0) return received_;
            const ssize_t got = read(fd_, bytes, sizeof bytes);
            if (got <= 0) return received_;
            received_.append(bytes, static_cast<std::size_t>(got));
        }
    }
    bool WaitFor(const std::string& needle) {
        return WaitUntil([&] { return Received().find(needle) != std::string::npos; });
    }
    int doorEnd = -1;  // the board's copy, closed once the door has its own

  private:
    int fd_ = -1;
    std::string received_;
};

// The caller's line as each board hands it over.
enum class Line { kDevice, kStdio, kSocket };

std::string NameOf(Line line) {
    switch (line) {
        case Line::kDevice:
            return "Device";
        case Line::kStdio:
            return "StdioOnAPty";
        case Line::kSocket:
            return "LoopbackSocket";
    }
    return "";
}

void PrintTo(Line line, std::ostream* out) {
    *out << NameOf(line);
}

class AttachE2eTest : public E2eTest {
  protected:
    AttachE2eTest() { WriteDropFiles(); }

    // The door as a board starts it without a console for the sysop: its caller on `line`, its
    // standard output nowhere (or the caller's), its standard error kept in a file.
    void StartTheDoor(Line line = Line::kDevice) {
        DoorCommand command;
        command.descriptors = {{2, OpenForWriting("stderr.txt")}};
        if (line == Line::kStdio) {
            const int pty = open(caller.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(pty, 0);
            ptyFd_ = pty;
            command.arguments = {"--stdio", "CALLINFO.BBS"};
            command.descriptors[0] = pty;
            command.descriptors[1] = pty;
        } else if (line == Line::kSocket) {
            socketCaller_ = std::make_unique<SocketCaller>();
            // DOOR32.SYS as Synchronet writes it for node 3: the socket is named after the node.
            WriteFile("door32.sys",
                      "2\n5\n38400\nPinewood Hollow\n12\nJane Real\nJANE CALLER\n50\n45\n1\n3\n");
            command.arguments = {"--socket=5", "door32.sys"};
            command.descriptors[5] = socketCaller_->doorEnd;
        }
        StartHeadless(command);
        if (socketCaller_) {
            close(socketCaller_->doorEnd);
            socketCaller_->doorEnd = -1;
        }
        ASSERT_TRUE(CallerWaitsFor(kPause)) << CallerReceived();
        node = line == Line::kSocket ? "3" : std::to_string(DoorPid());
        ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(SocketPath()); }))
            << ReadFile("stderr.txt");
    }

    // The caller, whichever line it is on.
    bool CallerWaitsFor(const std::string& text) {
        return socketCaller_ ? socketCaller_->WaitFor(text) : caller.WaitFor(text);
    }
    void CallerSends(const std::string& bytes) {
        if (socketCaller_) {
            socketCaller_->Send(bytes);
        } else {
            caller.Send(bytes);
        }
    }
    std::string CallerReceived() {
        return socketCaller_ ? socketCaller_->Received() : caller.Received();
    }

    ~AttachE2eTest() override {
        if (ptyFd_ >= 0) close(ptyFd_);
    }

    std::filesystem::path SocketPath() const { return Path("marchfield-" + node + ".sock"); }

    // `marchfield --attach` in a pane of its own, with the pane's modes and the terminal's
    // settings written down before and after.
    void Attach(int width = 80, int height = 25) {
        // The modes are read while the pane waits for Enter, before anything changed them.
        sysop = std::make_unique<TmuxSession>(
            "echo ready; read go; stty -g > stty-before.txt; " + ShellQuoted(MARCHFIELD_BINARY) +
                " --attach; stty -g > stty-after.txt; echo attach-ended; exec sleep 600",
            folder.string(), width, height);
        ASSERT_TRUE(sysop->WaitForText("ready")) << sysop->Capture();
        modesBefore = sysop->Format(kPaneModes);
        sysop->SendKeys("Enter");
        ASSERT_TRUE(sysop->WaitForText(height >= 25 ? kKeysText : "JANE CALLER"))
            << sysop->Capture();
    }

    void Detach() {
        sysop->SendKeys(kDetachKey);
        sysop->SendLiteral("q");
        ASSERT_TRUE(sysop->WaitForText("attach-ended")) << sysop->Capture();
    }

    // `marchfield --attach` run as `prefix` says, not in a terminal; its status, and what it said
    // in `said`.
    int AttachFromElsewhere(const std::string& prefix, std::string& said) {
        const int status = Status("cd " + ShellQuoted(folder.string()) + " && " + prefix + " " +
                                  ShellQuoted(MARCHFIELD_BINARY) + " --attach < /dev/null > " +
                                  "elsewhere.txt 2>&1");
        said = ReadFile("elsewhere.txt");
        return status;
    }

    std::string node;
    std::unique_ptr<TmuxSession> sysop;
    std::string modesBefore;

  private:
    int ptyFd_ = -1;
    std::unique_ptr<SocketCaller> socketCaller_;
};

class AttachOnEveryLineE2eTest : public AttachE2eTest,
                                 public ::testing::WithParamInterface<Line> {};

TEST_P(AttachOnEveryLineE2eTest, TheSysopsSeatFromAnotherTerminal) {
    StartTheDoor(GetParam());
    Attach();

    // The status bar with the caller's name and time left, in the console's colours.
    VtScreen cells = PaneCells(*sysop);
    EXPECT_EQ(cells.RowText(24).substr(0, 11), "JANE CALLER");
    EXPECT_EQ(cells.RowText(25).substr(0, kKeysText.size()), kKeysText);
    EXPECT_EQ(cells.At(24, 1).foreground, kBlack);
    EXPECT_EQ(cells.At(24, 1).background, kBrightMagenta);
    EXPECT_EQ(cells.At(25, 1).foreground, kBrightWhite);
    const int minutes = TimeLeftShown(*sysop);
    ASSERT_TRUE(minutes == 45 || minutes == 44) << sysop->Capture();
    // The game's text as the caller has it, in its colours.
    const int pauseRow = RowOf(cells, kPause);
    ASSERT_GT(pauseRow, 0) << sysop->Capture();
    const int pauseColumn = static_cast<int>(cells.RowText(pauseRow).find(kPause)) + 1;
    EXPECT_EQ(cells.At(pauseRow, pauseColumn).foreground, kBrightYellow) << sysop->Capture(true);
    EXPECT_EQ(cells.At(pauseRow, pauseColumn).background, kBlack) << sysop->Capture(true);

    // Up adds five minutes, as at the door's own keyboard.
    sysop->SendKeys("Up");
    ASSERT_TRUE(WaitUntil([&] {
        const int shown = TimeLeftShown(*sysop);
        return shown == minutes + 5 || shown == minutes + 4;
    })) << sysop->Capture();

    // F7 chat: the sysop's keys reach the caller.
    sysop->SendKeys("F7");
    ASSERT_TRUE(CallerWaitsFor("This is Sysop Sam, and we are now in CHAT mode"))
        << CallerReceived();
    ASSERT_TRUE(sysop->WaitForText("Sysop Sam, Press [F8] to end CHAT")) << sysop->Capture();
    sysop->SendLiteral("hi");
    ASSERT_TRUE(CallerWaitsFor("CHAT mode\r\n\r\r\n\rhi")) << CallerReceived();
    CallerSends("yo");
    ASSERT_TRUE(sysop->WaitForText("\nhiyo")) << sysop->Capture();
    sysop->SendKeys("F8");
    ASSERT_TRUE(CallerWaitsFor("You may now resume")) << CallerReceived();

    // One sysop at a time.
    std::string said;
    EXPECT_EQ(AttachFromElsewhere("", said), 75);
    EXPECT_EQ(said, "marchfield: another sysop is attached to node " + node + "; one at a time\n");

    // Detaching leaves the door running and the pane's terminal as it was.
    Detach();
    EXPECT_EQ(sysop->Format(kPaneModes), modesBefore);
    EXPECT_EQ(ReadFile("stty-after.txt"), ReadFile("stty-before.txt"));
    EXPECT_NE(sysop->Capture().find("Detached from node " + node + "; the door goes on."),
              std::string::npos)
        << sysop->Capture();
    CallerSends("k\r");
    EXPECT_TRUE(CallerWaitsFor(kInstructions)) << CallerReceived();
    // Nothing of the attachment reached the caller or the door's standard error.
    EXPECT_EQ(CallerReceived().find("marchfield"), std::string::npos) << CallerReceived();
    const std::string stderrText = ReadFile("stderr.txt");
    EXPECT_EQ(CountOf(stderrText, "\n"), 1u) << stderrText;  // the start-up note alone
    EXPECT_EQ(stderrText.find("attach"), std::string::npos) << stderrText;

    // Once detached, the next sysop is welcome again.
    Attach();
    EXPECT_TRUE(sysop->WaitForText(kInstructions)) << sysop->Capture();
    Detach();

    // The board's signal ends the door through its one way out, which removes the socket.
    ASSERT_EQ(kill(DoorPid(), SIGTERM), 0);
    EXPECT_GE(ExitStatus(), 0);
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

INSTANTIATE_TEST_SUITE_P(Boards, AttachOnEveryLineE2eTest,
                         ::testing::Values(Line::kDevice, Line::kStdio, Line::kSocket),
                         [](const ::testing::TestParamInfo<Line>& info) {
                             return NameOf(info.param);
                         });

// The door's own console and an attached terminal show the same console, and the sysop's keys
// act from either.
TEST_F(AttachE2eTest, TheSeatIsServedBesideTheDoorsOwnConsole) {
    DoorCommand command;
    command.redirections = "2> stderr.txt";
    StartInPane(command);
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    ASSERT_TRUE(PaneShows(kKeysText));
    ASSERT_GT(DoorPid(), 0);
    node = std::to_string(DoorPid());
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(SocketPath()); }))
        << ReadFile("stderr.txt");
    EXPECT_EQ(std::filesystem::status(SocketPath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string received = caller.Received();

    Attach();
    // Serving the seat and taking it sent the caller nothing.
    EXPECT_EQ(caller.Received(), received);
    // The same rows, cells and colours on both terminals, whoever changed them last.
    const auto sameConsole = [&] { return WaitUntil([&] { return Rows() == PaneRows(*sysop); }); };
    ASSERT_TRUE(sameConsole()) << pane->Capture() << "\n--- attached:\n" << sysop->Capture();
    const VtScreen own = Cells();
    const VtScreen attached = PaneCells(*sysop);
    for (int row : {1, RowOf(own, kPause), 24, 25}) {
        for (int column = 1; column <= 80; ++column) {
            EXPECT_EQ(own.At(row, column).foreground, attached.At(row, column).foreground)
                << row << "," << column;
            EXPECT_EQ(own.At(row, column).background, attached.At(row, column).background)
                << row << "," << column;
        }
    }

    // Up at the door's own keyboard, then at the attached terminal: five minutes each, shown on
    // both.
    const int minutes = TimeLeftShown(*pane);
    ASSERT_GT(minutes, 0) << pane->Capture();
    pane->SendKeys("Up");
    ASSERT_TRUE(WaitUntil([&] { return TimeLeftShown(*sysop) >= minutes + 4; }))
        << sysop->Capture();
    sysop->SendKeys("Up");
    ASSERT_TRUE(WaitUntil([&] { return TimeLeftShown(*pane) >= minutes + 9; })) << pane->Capture();
    EXPECT_TRUE(WaitUntil([&] { return TimeLeftShown(*sysop) == TimeLeftShown(*pane); }));

    // A chat begun at the attached terminal, typed into from both, ended at the door's own.
    sysop->SendKeys("F7");
    ASSERT_TRUE(CallerWaitsFor("This is Sysop Sam, and we are now in CHAT mode"))
        << CallerReceived();
    ASSERT_TRUE(PaneShows("Sysop Sam, Press [F8] to end CHAT"));
    sysop->SendLiteral("hi");
    ASSERT_TRUE(CallerWaitsFor("CHAT mode\r\n\r\r\n\rhi")) << CallerReceived();
    pane->SendLiteral("yo");
    ASSERT_TRUE(CallerWaitsFor("CHAT mode\r\n\r\r\n\rhiyo")) << CallerReceived();
    ASSERT_TRUE(sysop->WaitForText("\nhiyo")) << sysop->Capture();
    pane->SendKeys("F8");
    ASSERT_TRUE(CallerWaitsFor("You may now resume")) << CallerReceived();
    ASSERT_TRUE(sameConsole()) << pane->Capture() << "\n--- attached:\n" << sysop->Capture();

    // One attached sysop at a time, the door's own console aside.
    std::string said;
    EXPECT_EQ(AttachFromElsewhere("", said), 75);
    EXPECT_EQ(said, "marchfield: another sysop is attached to node " + node + "; one at a time\n");

    Detach();
    EXPECT_EQ(sysop->Format(kPaneModes), modesBefore);
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
    ASSERT_TRUE(PaneShows(kInstructions));
    EXPECT_EQ(ReadFile("stderr.txt").find("attach"), std::string::npos) << ReadFile("stderr.txt");
    caller.Send("N\r");
    ASSERT_TRUE(caller.WaitFor("THE BATTLE OF BULL RUN")) << caller.Received();
    // Nothing spent and the surrender: the war ends at once, and the door with it, which removes
    // the socket.
    caller.Send("\r0\r0\r0\r5\r");
    ASSERT_TRUE(caller.WaitFor("THE CONFEDERACY HAS SURRENDERED")) << caller.Received();
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

// A door whose console was the sysop's window, closed mid-game: the seat it served beside the
// window stays, so the sysop takes it back from a new terminal while the caller plays on.
TEST_F(AttachE2eTest, TheSeatIsServedOnceTheSysopsWindowHasClosed) {
    DoorCommand command;
    command.redirections = "2> stderr.txt";
    StartInPane(command);
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    ASSERT_TRUE(PaneShows("JANE CALLER"));
    node = std::to_string(DoorPid());
    ASSERT_GT(DoorPid(), 0);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(SocketPath()); }))
        << ReadFile("stderr.txt");
    const std::string received = caller.Received();

    pane.reset();
    Attach();
    VtScreen cells = PaneCells(*sysop);
    EXPECT_EQ(cells.RowText(24).substr(0, 11), "JANE CALLER");
    EXPECT_EQ(cells.RowText(25).substr(0, kKeysText.size()), kKeysText);
    EXPECT_GT(TimeLeftShown(*sysop), 0);
    // Losing the console and taking the seat sent the caller nothing.
    EXPECT_EQ(caller.Received(), received);

    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
    EXPECT_TRUE(sysop->WaitForText(kInstructions)) << sysop->Capture();
    caller.Send("N\r");
    ASSERT_TRUE(caller.WaitFor("THE BATTLE OF BULL RUN")) << caller.Received();
    // Nothing spent and the surrender: the war ends at once, and the door with it.
    caller.Send("\r0\r0\r0\r5\r");
    ASSERT_TRUE(caller.WaitFor("THE CONFEDERACY HAS SURRENDERED")) << caller.Received();
    EXPECT_TRUE(sysop->WaitForText("The door on node " + node + " has ended.")) << sysop->Capture();
    EXPECT_TRUE(sysop->WaitForText("attach-ended")) << sysop->Capture();
    EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(SocketPath()); }));
    EXPECT_EQ(caller.Received().find("marchfield"), std::string::npos) << caller.Received();
}

// A seat that cannot be served is said on standard error, at the start and again once the
// window has closed, and the caller's game goes on untouched.
TEST_F(AttachE2eTest, ASeatThatCannotBeMadeIsSaid) {
    // Node 7 from the caller-information file's line 35, as a board that numbers its nodes
    // writes it.
    WriteFile("CALLINFO.BBS", JoinLines(callerInfo) + "\r\n\r\n\r\n\r\n7\r\n");
    node = "7";
    std::filesystem::create_directory(SocketPath());
    DoorCommand command;
    command.arguments = {"CALLINFO.BBS"};
    command.redirections = "2> stderr.txt";
    StartInPane(command);
    ASSERT_TRUE(caller.WaitFor(kPause)) << caller.Received();
    const std::string reason =
        "marchfield: no attach socket marchfield-7.sock: a file that is not a socket is in the "
        "way\n";
    EXPECT_EQ(CountOf(ReadFile("stderr.txt"), reason), 1u) << ReadFile("stderr.txt");
    const std::string received = caller.Received();

    pane.reset();
    ASSERT_TRUE(WaitUntil([&] { return CountOf(ReadFile("stderr.txt"), reason) == 2; }))
        << ReadFile("stderr.txt");
    EXPECT_TRUE(std::filesystem::is_directory(SocketPath()));
    EXPECT_EQ(caller.Received(), received);
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
    caller.Send("N\r");
    ASSERT_TRUE(caller.WaitFor("THE BATTLE OF BULL RUN")) << caller.Received();
    caller.Send("\r0\r0\r0\r5\r");
    EXPECT_TRUE(caller.WaitFor("THE CONFEDERACY HAS SURRENDERED")) << caller.Received();
    EXPECT_EQ(caller.Received().find("attach socket"), std::string::npos) << caller.Received();
}

TEST_F(AttachE2eTest, AnotherUserIsRefused) {
    if (geteuid() != 0 || Status("command -v setpriv > /dev/null") != 0) {
        GTEST_SKIP() << "needs root and setpriv to attach as another user";
    }
    std::filesystem::permissions(
        folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                    std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                    std::filesystem::perms::others_exec);
    StartTheDoor();
    std::string said;
    EXPECT_EQ(AttachFromElsewhere("setpriv --reuid=nobody --regid=nogroup --clear-groups", said),
              77);
    EXPECT_EQ(said, "marchfield: the door on node " + node + " in " + folder.string() +
                        " belongs to another user\n");
    // The door goes on for its caller.
    caller.Send("\r");
    EXPECT_TRUE(caller.WaitFor(kInstructions)) << caller.Received();
}

TEST_F(AttachE2eTest, AltDRunsTheShellOnTheAttachedTerminal) {
    StartTheDoor();
    Attach(100, 30);
    sysop->SendKeys("M-d");
    ASSERT_TRUE(sysop->WaitForText("Type EXIT to return")) << sysop->Capture();
    ASSERT_TRUE(caller.WaitFor("Sysop Sam has dropped to DOS.  One moment, please"))
        << caller.Received();
    // The shell's terminal is a terminal of its own, of the attached terminal's size.
    sysop->SendLiteral("echo shell-$((6*7)) $(tty) $(stty size)");
    sysop->SendKeys("Enter");
    ASSERT_TRUE(sysop->WaitForText("shell-42 /dev/pts/")) << sysop->Capture();
    EXPECT_TRUE(sysop->WaitForText(" 30 100")) << sysop->Capture();
    sysop->SendLiteral("exit");
    sysop->SendKeys("Enter");
    ASSERT_TRUE(caller.WaitFor("Sysop Sam has returned, you may now continue"))
        << caller.Received();
    ASSERT_TRUE(sysop->WaitForText(kKeysText)) << sysop->Capture();
    // The console is drawn whole again, and the keys are the door's once more.
    EXPECT_TRUE(sysop->WaitForText("JANE CALLER, SPRINGFIELD, IL")) << sysop->Capture();
    EXPECT_EQ(sysop->Capture().find("shell-42"), std::string::npos) << sysop->Capture();
    EXPECT_EQ(caller.Received().find("shell-42"), std::string::npos);
    const int before = TimeLeftShown(*sysop);
    sysop->SendKeys("Up");
    EXPECT_TRUE(WaitUntil([&] { return TimeLeftShown(*sysop) >= before + 4; })) << sysop->Capture();
    Detach();
    EXPECT_EQ(sysop->Format(kPaneModes), modesBefore);
}

// The board's signal while the shell runs on the attached terminal: the shell is hung up, the
// door ends as it does for a signal, and the attached terminal is told and put back.
TEST_F(AttachE2eTest, TheBoardsSignalDuringTheAttachedShell) {
    StartTheDoor();
    Attach();
    sysop->SendKeys("M-d");
    ASSERT_TRUE(sysop->WaitForText("Type EXIT to return")) << sysop->Capture();
    sysop->SendLiteral("echo shell-$((6*7)); echo $$ > shell.pid");
    sysop->SendKeys("Enter");
    ASSERT_TRUE(sysop->WaitForText("shell-42")) << sysop->Capture();
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile("shell.pid").empty(); }));
    const pid_t shell = std::stoi(ReadFile("shell.pid"));

    ASSERT_EQ(kill(DoorPid(), SIGTERM), 0);
    EXPECT_GE(ExitStatus(), 0);
    EXPECT_TRUE(sysop->WaitForText("The door on node " + node + " has ended.")) << sysop->Capture();
    ASSERT_TRUE(sysop->WaitForText("attach-ended")) << sysop->Capture();
    EXPECT_EQ(sysop->Format(kPaneModes), modesBefore);
    EXPECT_EQ(ReadFile("stty-after.txt"), ReadFile("stty-before.txt"));
    EXPECT_TRUE(WaitUntil([&] { return kill(shell, 0) != 0; })) << "the shell is still there";
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

// `marchfield --attach` killed by a signal leaves the pane as it found it, and the door goes on.
TEST_F(AttachE2eTest, ASignalToTheAttachingProgramPutsItsTerminalBack) {
    StartTheDoor();
    Attach();
    // The attaching program runs below the pane's shell.
    const pid_t attaching = DescendantNamed(std::stoi(sysop->Format("#{pane_pid}")), "marchfield");
    ASSERT_GT(attaching, 0);
    ASSERT_EQ(kill(attaching, SIGTERM), 0);
    ASSERT_TRUE(sysop->WaitForText("attach-ended")) << sysop->Capture();
    EXPECT_EQ(sysop->Format(kPaneModes), modesBefore);
    EXPECT_EQ(ReadFile("stty-after.txt"), ReadFile("stty-before.txt"));
    EXPECT_NE(sysop->Capture().find("Detached from node " + node), std::string::npos)
        << sysop->Capture();
    // Nothing of the door's console is left on the pane's screen.
    EXPECT_EQ(sysop->Capture().find("Time Left:"), std::string::npos) << sysop->Capture();
    CallerSends("\r");
    EXPECT_TRUE(CallerWaitsFor(kInstructions)) << CallerReceived();
}

// A terminal of 24 rows shows the console's first 24, each on its own row: the door draws for
// the size the terminal reports.
TEST_F(AttachE2eTest, ATerminalOfAnotherSizeIsDrawnForItsSize) {
    StartTheDoor();
    Attach(80, 24);
    const std::vector<std::string> rows = PaneRows(*sysop, 24);
    EXPECT_EQ(rows[23].substr(0, 28), "JANE CALLER, SPRINGFIELD, IL") << sysop->Capture();
    EXPECT_EQ(sysop->Capture().find("Time Left:"), std::string::npos) << sysop->Capture();
    EXPECT_TRUE(sysop->WaitForText(kPause)) << sysop->Capture();
    Detach();
    EXPECT_EQ(sysop->Format(kPaneModes), modesBefore);
}

TEST_F(AttachE2eTest, NoDoorRunning) {
    std::string said;
    EXPECT_EQ(AttachFromElsewhere("", said), 69);
    EXPECT_EQ(said, "marchfield: no door serves its seat in " + folder.string() +
                        " (a door that cannot says why on its standard error)\n");
}

}  // namespace
}  // namespace marchfield::test
