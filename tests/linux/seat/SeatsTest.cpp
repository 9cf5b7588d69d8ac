// The door's own terminal and an attached one are seats of one kind, drawn from the one screen at
// the same moments: here the real seats (a pseudo-terminal for the door's own, the attach socket
// for the other) under a door on the fake platform's keys, line and clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/Door.h"
#include "linux/attach/AttachSocket.h"
#include "linux/attach/AttachTestSupport.h"
#include "linux/seat/AttachSeat.h"
#include "linux/seat/LocalSeat.h"
#include "linux/seat/Seats.h"
#include "support/FakePlatform.h"
#include "support/VtScreen.h"

namespace marchfield::test {
namespace {

using attachtest::ConnectTo;
using attachtest::Folder;
using attachtest::ReadUntil;

std::vector<std::string> RowsOf(const VtScreen& screen) {
    std::vector<std::string> rows;
    for (int row = 1; row <= screen.Rows(); ++row) rows.push_back(screen.RowText(row));
    return rows;
}

// The screen the door draws, with what it held at its last draw.
class RecordedScreen : public SeatScreen {
  public:
    void Flush() override {
        SeatScreen::Flush();
        drawn.clear();
        for (int row = 1; row <= kRows; ++row) drawn.push_back(RowText(row));
        ++draws;
    }
    std::vector<std::string> drawn;
    int draws = 0;
};

// Both seats on the one screen, as the Linux platform has them; the rest is the fake's.
class TwoSeatPlatform : public Platform {
  public:
    TwoSeatPlatform(FakePlatform& fake, int ownTerminal)
        : fake_(fake), local(ownTerminal, true), seat(-1) {
        screen.Add(local);
        screen.Add(seat);
    }
    Console& console() override { return screen; }
    Keyboard& keyboard() override { return fake_.keys; }
    SerialLine& line() override { return fake_.serial; }
    TickClock& clock() override { return fake_.ticks; }
    Shell& shell() override { return fake_.shellRunner; }
    RandomSource& random() override { return fake_.randomSource; }
    void WaitForInput(WaitSources sources, std::uint64_t dueTick) override {
        screen.Flush();
        Serve();
        fake_.WaitForInput(sources, dueTick);
    }
    bool AppendToLog(const std::string& path, std::string_view text) override {
        return fake_.AppendToLog(path, text);
    }
    bool EndRequested() override { return fake_.EndRequested(); }

    // What a wait would find ready on the attach socket, without blocking.
    void Serve() {
        std::vector<pollfd> watched;
        seat.Watch(watched);
        if (poll(watched.data(), watched.size(), 0) > 0) seat.Ready(watched);
    }

  private:
    FakePlatform& fake_;

  public:
    RecordedScreen screen;
    LocalSeat local;
    AttachSeat seat;
};

// What a terminal has been drawn: the bytes read so far, played on a VT screen.
struct Terminal {
    explicit Terminal(int descriptor) : fd(descriptor) {}
    // Reads until the terminal shows `rows` (false after the bound).
    bool Shows(const std::vector<std::string>& rows) {
        return ReadUntil(fd, bytes, [&] {
            VtScreen vt;
            vt.Feed(bytes.substr(skip));
            return RowsOf(vt) == rows;
        });
    }
    std::vector<std::string> Rows() const {
        VtScreen vt;
        vt.Feed(bytes.substr(skip));
        return RowsOf(vt);
    }
    int fd;
    std::string bytes;
    std::size_t skip = 0;  // the attach greeting
};

// A caller's typed-ahead keys never let the door wait, and the door draws the sysop's screen each
// tick from its loop: the attached terminal keeps up with the door's own all through the flood,
// not only at the next wait.
TEST(SeatsTest, AFloodThatNeverLetsTheDoorWaitDrawsBothSeatsEveryTick) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = Console::kRows;
    size.ws_col = Console::kColumns;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios modes{};
    tcgetattr(slave, &modes);
    cfmakeraw(&modes);
    tcsetattr(slave, TCSANOW, &modes);

    Folder folder;
    FakePlatform fake;
    TwoSeatPlatform platform(fake, slave);
    ASSERT_TRUE(platform.seat.Listen(folder.File("marchfield-1.sock")));
    Terminal own(master);
    Terminal attached(ConnectTo(platform.seat.Path()));
    platform.Serve();
    ASSERT_TRUE(ReadUntil(attached.fd, attached.bytes,
                          [&] { return attached.bytes.size() >= kAttachWelcome.size(); }));
    attached.skip = kAttachWelcome.size();

    Door door{platform, "LOCAL"};
    door.DoorConfig = {"Sysop Sam", "Pinewood Hollow", "", "0", "0"};
    door.LocalMode = kFalse;
    door.CallerName = "Jane Caller";
    fake.serial.open = true;
    door.ReadClock();
    door.TimeLimit = door.Ticks / kTicksPerMinute + 60;
    platform.screen.Flush();

    const std::string typed(200, 'k');
    fake.serial.Type(typed + "\r");
    int read = 0;
    int ticks = 0;
    int checked = 0;
    fake.serial.afterRead = [&] {
        if (++read % 7 != 0) return;  // seven bytes a tick
        ++fake.ticks.now;
        ++ticks;
        // The door has drawn in the tick just ended: both seats show what it drew.
        platform.Serve();
        EXPECT_TRUE(attached.Shows(platform.screen.drawn))
            << "tick " << ticks << ": the attached terminal shows\n"
            << ::testing::PrintToString(attached.Rows());
        EXPECT_TRUE(own.Shows(platform.screen.drawn)) << "tick " << ticks;
        if (platform.screen.drawn[0].find('k') != std::string::npos) ++checked;
    };
    door.ReadReply();
    fake.serial.afterRead = nullptr;

    EXPECT_EQ(door.Reply, typed);
    EXPECT_EQ(fake.waits, 0);
    ASSERT_GE(ticks, 28);
    // Every tick but the first drew part of the reply on both.
    EXPECT_GE(checked, ticks - 1);
    EXPECT_GE(platform.screen.draws, ticks);
    close(attached.fd);
    close(master);
    close(slave);
}

}  // namespace
}  // namespace marchfield::test
