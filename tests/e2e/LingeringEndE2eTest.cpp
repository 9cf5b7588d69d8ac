// The real door under WWIV's STDIO chain, as WWIV runs it: forkpty() with the system's cooked
// modes at 80x25, and a pump that takes one byte of the door's output a pass and stops at the
// first pass that finds the door ended. The door lingers after its last bytes long enough for
// such a reader to take the last screen, never longer than its bound, and not at all once the
// caller has hung up or when another board started it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "linux/line/OutputQueue.h"
#include "support/E2eTest.h"

namespace marchfield::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kEsc = "\x1b";
const std::string kLineEnd = "\r\n\r";
const std::string kReloads = "Reloads" + kLineEnd;

// The longest the door lingers; a run that has handed the caller this many bytes or more
// lingers that long.
constexpr std::chrono::milliseconds kBound{OutputQueue::kLingerMostMilliseconds};

// The closing lines, exactly as the caller gets them.
std::string ClosingLines() {
    return " " + kLineEnd + kEsc + "[1;37;40mClosing The " + kEsc + "[1;32;40mMarchfield" + kEsc +
           "[1;33;40m Door " + kEsc + "[1;36;40mAnd" + kLineEnd + std::string(43, ' ') + kLineEnd +
           kEsc + "[1;33;40mReloading" + kEsc + "[1;37;40m WILDCAT!" + kEsc +
           "[1;33;40m Please wait while " + kEsc + "[1;31;40mPinewood Hollow BBS" + kEsc +
           "[1;33;40m " + kReloads;
}

// The war's last screen after the general's surrender at the first battle: the echo of the
// order, the end of the war and the closing lines.
std::string LastScreen() {
    return "5" + kLineEnd + std::string(34, ' ') + kLineEnd + kEsc +
           "[1;31;40mTHE CONFEDERACY HAS SURRENDERED" + kLineEnd + std::string(50, ' ') + kLineEnd +
           kEsc + "[1;32;40mYOU HAVE WON 0 BATTLES AND LOST 0 BATTLES." + kLineEnd +
           std::string(43, ' ') + kLineEnd + kEsc + "[1;35;40mTHE UNION HAS WON THE WAR." +
           kLineEnd + std::string(42, ' ') + kLineEnd + kEsc +
           "[1;37;40mYOU HAVE FAILED.  BUT THERE'S ALWAYS NEXT TIME !" + kLineEnd +
           std::string(42, ' ') + kLineEnd + ClosingLines();
}

// The caller's answers from the title to the surrender: each prompt, and the keys sent once it
// has arrived.
const std::vector<std::pair<std::string, std::string>> kToTheSurrender = {
    {"To Continue.....", "\r"},
    {"Do you want instructions", "N\r"},
    {"Union Attack.", "\r"},
    {"For Food", "0\r"},
    {"Salaries", "0\r"},
    {"For Ammunition", "0\r"},
    {"What's Your strategy General ?", "5\r"},
};

class LingeringEndE2eTest : public E2eTest {
  protected:
    LingeringEndE2eTest() {
        CopySample("PINEWOOD.CFG");
        callerInfo[28] = "1";  // WWIV's port: a bare digit
    }

    ~LingeringEndE2eTest() override {
        if (door_ > 0 && !ended_) {
            kill(door_, SIGKILL);
            waitpid(door_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    // The door started as a chain, in the environment the board gives it.
    void Start(const std::vector<std::pair<std::string, std::string>>& environment) {
        WriteDropFiles(false);
        termios modes{};
        cfmakeraw(&modes);
        modes.c_iflag = ICRNL | IXON | BRKINT | IMAXBEL;
        modes.c_oflag = OPOST | ONLCR;
        modes.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE | ECHOK | ECHOKE | ECHOCTL;
        cfsetspeed(&modes, B9600);
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        std::vector<std::string> words = {MARCHFIELD_BINARY, "--no-records", "--stdio",
                                          "CALLINFO.BBS"};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string workdir = folder.string();
        door_ = forkpty(&master_, nullptr, &modes, &size);
        ASSERT_GE(door_, 0);
        if (door_ == 0) {
            unsetenv("WWIV_INSTANCE");
            unsetenv("BBS");
            for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
            if (chdir(workdir.c_str()) != 0) _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
        fcntl(master_, F_SETFD, FD_CLOEXEC);
    }

    void StartUnderWwiv() { Start({{"WWIV_INSTANCE", "1"}, {"BBS", "WWIV 5.9.0"}}); }

    // One pass of the board's pump: a wait for the door's bytes (or a second), the look whether
    // the door has ended, which stops the pump, and one byte taken. False once the door ended.
    bool Pass() {
        pollfd output{master_, POLLIN, 0};
        poll(&output, 1, 1000);
        if (Ended()) return false;
        char byte = 0;
        if ((output.revents & POLLIN) != 0 && read(master_, &byte, 1) == 1) received += byte;
        return true;
    }

    // The pump's passes until `done` holds; false when the door ended first or at the time-out.
    bool PassUntil(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + kE2eTimeout;
        while (!done()) {
            if (!Pass() || Clock::now() > deadline) return false;
        }
        return true;
    }

    // The caller plays to the surrender, as the pump passes the keys on.
    void PlayToTheSurrender() {
        for (const auto& [prompt, keys] : kToTheSurrender) {
            const std::size_t from = received.size();
            ASSERT_TRUE(PassUntil([&] { return received.find(prompt, from) != std::string::npos; }))
                << prompt << "\n"
                << received;
            ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        }
    }

    bool Ended() {
        if (ended_) return true;
        int status = 0;
        if (waitpid(door_, &status, WNOHANG) != door_) return false;
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    // Waits for the door's end without reading anything of its; the time from `since` to it.
    Clock::duration WaitForTheEnd(Clock::time_point since) {
        EXPECT_TRUE(WaitUntil([&] { return Ended(); })) << "the door never ended";
        return Clock::now() - since;
    }

    // Waits for the door's end, looking at it all along; false when it is ever seen asleep in
    // a poll() or a sleep meanwhile. A door that lingers sleeps there until its bound; one that
    // ends at once is never seen there again, however slowly the machine runs it.
    bool EndsWithoutLingering() {
        bool lingered = false;
        EXPECT_TRUE(WaitUntil([&] {
            if (Ended()) return true;
            std::ifstream wchan("/proc/" + std::to_string(door_) + "/wchan");
            const std::string asleepIn(std::istreambuf_iterator<char>(wchan), {});
            lingered = lingered || asleepIn.find("poll") != std::string::npos ||
                       asleepIn.find("sleep") != std::string::npos;
            return false;
        })) << "the door never ended";
        return !lingered;
    }

    // Everything the pseudo-terminal still holds, once the door has ended.
    std::string Unread() {
        std::string bytes;
        char chunk[4096];
        pollfd output{master_, POLLIN, 0};
        while (poll(&output, 1, 0) > 0 && (output.revents & POLLIN) != 0) {
            const ssize_t got = read(master_, chunk, sizeof chunk);
            if (got <= 0) break;
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    void HangUp() {
        close(master_);
        master_ = -1;
    }

    std::string received;
    int status_ = -1;

  private:
    pid_t door_ = -1;
    int master_ = -1;
    bool ended_ = false;
};

// The pump stops at its first pass after the door ended: every byte the door sent arrives all the
// same, the war's last screen whole, and the door ends within a generous bound.
TEST_F(LingeringEndE2eTest, AReaderOfOneByteAPassGetsTheLastScreenWhole) {
    StartUnderWwiv();
    PlayToTheSurrender();
    const auto lastKey = Clock::now();
    EXPECT_FALSE(PassUntil([] { return false; }));
    EXPECT_LT(Clock::now() - lastKey, kE2eTimeout);
    EXPECT_EQ(status_, 0);
    ASSERT_GE(received.size(), LastScreen().size());
    EXPECT_EQ(received.substr(received.size() - LastScreen().size()), LastScreen()) << received;
    EXPECT_EQ(Unread(), "");
}

// A refused caller's line and the closing lines are all that caller is sent: they arrive whole.
TEST_F(LingeringEndE2eTest, ARefusedCallersLineArrivesWhole) {
    // The sample's board, asking for a security level above the caller's.
    WriteFile("PINEWOOD.CFG", "Sysop Sam\r\nPinewood Hollow BBS\r\nunused\r\n0\r\n11\r\n");
    StartUnderWwiv();
    EXPECT_FALSE(PassUntil([] { return false; }));
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(received, kEsc + "[1;31;40mYou are not authorized to run this door" + kLineEnd +
                            ClosingLines());
}

// A board that takes nothing more after the last key: the door waits out its bound and ends; the
// whole last screen is still in the pseudo-terminal for whoever reads it.
TEST_F(LingeringEndE2eTest, AReaderThatStopsReadingEndsTheDoorAtTheBound) {
    StartUnderWwiv();
    PlayToTheSurrender();
    const Clock::duration waited = WaitForTheEnd(Clock::now());
    EXPECT_EQ(status_, 0);
    // The door counts whole milliseconds of its own clock: a hair short of the bound is the bound.
    EXPECT_GE(waited, kBound - 100ms);
    EXPECT_LT(waited, kE2eTimeout);
    EXPECT_TRUE((received + Unread()).ends_with(LastScreen()));
}

// The caller hangs up while the door lingers (the board closes the pseudo-terminal): the door
// ends at once, never waiting on for its bound. The close wakes the door before it returns, so
// the door is not seen asleep in its wait after it.
TEST_F(LingeringEndE2eTest, AHangUpEndsTheWaitAtOnce) {
    StartUnderWwiv();
    PlayToTheSurrender();
    ASSERT_TRUE(PassUntil([&] { return received.ends_with(kReloads); })) << received;
    HangUp();
    EXPECT_TRUE(EndsWithoutLingering());
    EXPECT_EQ(status_, 0);
    EXPECT_TRUE(received.ends_with(LastScreen())) << received;
}

// Another board's run on a pseudo-terminal does not wait at all, whoever reads it: once the last
// screen is handed over, the door is not seen asleep in a wait again.
TEST_F(LingeringEndE2eTest, AnotherBoardsRunDoesNotWait) {
    Start({{"SBBSNODE", folder.string()}});
    PlayToTheSurrender();
    PassUntil([&] { return received.ends_with(LastScreen()); });
    EXPECT_TRUE(EndsWithoutLingering());
    EXPECT_EQ(status_, 0);
    EXPECT_TRUE((received + Unread()).ends_with(LastScreen())) << received;
}

}  // namespace
}  // namespace marchfield::test
