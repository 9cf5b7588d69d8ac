// `marchfield --listen=PORT` in a sysop's tmux pane, and the three ordinary events of a wait for
// a caller: the port cannot be had, a caller who connects and resets at once, and the sysop who
// gives up the wait. None of them is a failure of the door, and none leaves the sysop's screen
// wiped or a line in the error log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "linux/line/LineSockets.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

const std::string kWaiting = "waiting for a telnet caller on 127.0.0.1:";

class ListenEventsE2eTest : public E2eTest {
  protected:
    ListenEventsE2eTest() {
        CopySample("PINEWOOD.CFG");
        CopySample("CALLINFO.BBS");
    }

    // The door in a pane that already shows the sysop's own line, waiting on `port`, its
    // standard error on the pane too (where a sysop who starts it by hand reads it).
    void StartListening(const std::string& port) {
        DoorCommand command;
        command.arguments = {"--listen=" + port, "CALLINFO.BBS"};
        // (tmux may drop a pane's very first line: the sysop's own lines are two.)
        command.before = "echo; echo the sysop was here";
        StartInPane(command);
    }

    // A loopback port nothing listens on now.
    static int FreePort() {
        std::string bound;
        const SocketResult listener = ListenOn("0", bound);
        EXPECT_GE(listener.fd, 0) << listener.message;
        close(listener.fd);
        return std::atoi(bound.c_str() + bound.rfind(':') + 1);
    }
};

// A port another program holds: the message stays on the sysop's screen under what was there,
// nothing of a console is drawn.
TEST_F(ListenEventsE2eTest, APortThatCannotBeBoundLeavesTheMessageOnTheSysopsScreen) {
    std::string bound;
    const SocketResult taken = ListenOn("0", bound);
    ASSERT_GE(taken.fd, 0);
    StartListening(bound.substr(bound.rfind(':') + 1));
    EXPECT_EQ(ExitStatus(), 69) << pane->Capture();
    // The one line of the fatal end, as wide as it is: the pane folds it at 80 columns. The pane
    // may show it a little after the door has ended.
    const std::string said = "marchfield: the caller's line: cannot listen on " + bound +
                             ": Address already in use; ERROR # 68  AT  141  IN Marchfield";
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> rows = Rows();
        const auto mine = std::find(rows.begin(), rows.end(), "the sysop was here");
        return mine != rows.end() && rows.end() - mine > 2 && mine[1] + mine[2] == said;
    })) << pane->Capture();
    // Nothing else: no status bar, no blank console, no cleared screen.
    EXPECT_EQ(pane->Capture().find("Time Left"), std::string::npos) << pane->Capture();
    close(taken.fd);
}

// A caller who knocks and resets at once is a caller who hung up: the door ends as on any
// hang-up, with nothing logged.
TEST_F(ListenEventsE2eTest, ACallerWhoResetsAtOnceIsAHangUp) {
    const int port = FreePort();
    StartListening(std::to_string(port));
    ASSERT_TRUE(PaneShows(kWaiting));
    const int knock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    ASSERT_EQ(connect(knock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const linger abort{1, 0};
    setsockopt(knock, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(knock);
    EXPECT_EQ(ExitStatus(), 0) << pane->Capture();
    // The notice goes where the console's cursor stood, wrapped at the row's end; the pane may
    // show it a little after the door has ended.
    EXPECT_TRUE(WaitUntil([&] {
        std::string shown = pane->Capture();
        shown.erase(std::remove(shown.begin(), shown.end(), '\n'), shown.end());
        return shown.find("Carrier Dropped.  Reloading WILDCAT!") != std::string::npos;
    })) << pane->Capture();
    EXPECT_EQ(ErrorLog(), "");
}

// ESC or Ctrl-C at the sysop's keyboard, or a signal to end: the sysop's choice, said on
// standard error, status 0, nothing logged, and the note still on the screen.
TEST_F(ListenEventsE2eTest, TheSysopGivingUpTheWaitIsNoError) {
    struct GiveUp {
        const char* name;
        const char* key;  // tmux's name of the key, or none
        int signal;       // or the signal sent to the door
        const char* note;
    };
    const GiveUp ways[] = {
        {"ESC", "Escape", 0, "marchfield: no caller came: the sysop stopped waiting"},
        {"Ctrl-C", "C-c", 0, "marchfield: no caller came: the sysop stopped waiting"},
        {"SIGTERM", nullptr, SIGTERM, "marchfield: no caller came: the door was asked to end"},
        {"SIGINT", nullptr, SIGINT, "marchfield: no caller came: the door was asked to end"},
        {"SIGHUP", nullptr, SIGHUP, "marchfield: no caller came: the door was asked to end"},
    };
    for (const GiveUp& way : ways) {
        SCOPED_TRACE(way.name);
        std::filesystem::remove(Path("PINEWOOD.ERR"));
        StartListening(std::to_string(FreePort()));
        ASSERT_TRUE(PaneShows(kWaiting));
        if (way.key != nullptr) {
            pane->SendKeys(way.key);
        } else {
            ASSERT_EQ(kill(DoorPid(), way.signal), 0);
        }
        EXPECT_EQ(ExitStatus(), 0) << pane->Capture();
        EXPECT_TRUE(PaneShows(way.note));
        // The wait's own line stays above it: nothing was cleared.
        EXPECT_TRUE(PaneShows(kWaiting));
        EXPECT_EQ(pane->Capture().find("Time Left"), std::string::npos) << pane->Capture();
        EXPECT_EQ(ErrorLog(), "");
    }
}

}  // namespace
}  // namespace marchfield::test
