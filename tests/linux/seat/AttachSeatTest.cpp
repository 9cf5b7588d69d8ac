// The seat on the fake platform: a door whose keyboard and shell are joined with an attach seat,
// and a scripted attached terminal on a real Unix socket. Its keys act exactly as the same keys
// at the door's own keyboard, and nothing it does (or fails to do) changes the caller's bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "door/Door.h"
#include "game/GameScript.h"
#include "linux/attach/AttachSocket.h"
#include "linux/attach/AttachTestSupport.h"
#include "linux/seat/AttachSeat.h"
#include "linux/seat/Seats.h"
#include "support/FakePlatform.h"
#include "support/VtScreen.h"

namespace marchfield::test {
namespace {

using attachtest::ConnectTo;
using attachtest::Folder;
using attachtest::Pipe;
using attachtest::ReadUntil;

// The fake platform with a seat joined to it as the Linux platform joins one: its keyboard and
// shell are the seat's, and each wait draws the console on the attached terminal and serves the
// seat's socket before and after the fake's own wait.
class SeatedPlatform : public Platform {
  public:
    SeatedPlatform(FakePlatform& fake, int diagnosticsFd, std::size_t maxBacklog, int sendBuffer)
        : fake_(fake), seat(diagnosticsFd, maxBacklog, sendBuffer) {}

    Console& console() override { return fake_.screen; }
    Keyboard& keyboard() override { return keys_; }
    SerialLine& line() override { return fake_.serial; }
    TickClock& clock() override { return fake_.ticks; }
    Shell& shell() override { return shell_; }
    RandomSource& random() override { return fake_.randomSource; }
    void WaitForInput(WaitSources sources, std::uint64_t dueTick) override {
        seat.Draw(fake_.screen);
        Serve();
        // Work the door never takes would return every wait at once: after this many the wait
        // goes on to the fake's, whose limit then fails the test instead of hanging it.
        if (seat.HasWork() && ++waitsWithWork_ < 100'000) return;
        waitsWithWork_ = 0;
        fake_.WaitForInput(sources, dueTick);
        Serve();
    }

    bool AppendToLog(const std::string& path, std::string_view text) override {
        return fake_.AppendToLog(path, text);
    }
    bool EndRequested() override { return fake_.EndRequested(); }

    // What the door's wait finds ready on the seat's descriptors, without blocking.
    void Serve() {
        std::vector<pollfd> watched;
        seat.Watch(watched);
        if (poll(watched.data(), watched.size(), 0) > 0) seat.Ready(watched);
    }

  private:
    FakePlatform& fake_;
    int waitsWithWork_ = 0;

  public:
    AttachSeat seat;

  private:
    SeatKeyboard keys_{fake_.keys, seat};
    Wait wait_;
    SeatShell shell_{fake_.shellRunner, seat, keys_, fake_.screen, wait_};
};

// A door with a caller on the line and the sysop's keys armed, as after the start-up.
struct SeatedDoor {
    explicit SeatedDoor(int diagnosticsFd = -1, std::size_t maxBacklog = AttachServer::kMaxBacklog,
                        int sendBuffer = 0)
        : platform(fake, diagnosticsFd, maxBacklog, sendBuffer) {
        door.DoorConfig = {"Sysop Sam", "Pinewood Hollow", "", "0", "0"};
        door.ErrorLogPath = ::testing::TempDir() + "PINEWOOD-" + std::to_string(getpid()) + ".ERR";
        door.LocalMode = kFalse;
        door.CallerName = "Jane Caller";
        fake.serial.open = true;
        door.ReadClock();
        door.TimeLimit = door.Ticks / kTicksPerMinute + 60;
        door.ArmHotKeys();
    }
    int Run(void (Door::*routine)()) {
        return RunToEnd([&] { (door.*routine)(); });
    }
    FakePlatform fake;
    SeatedPlatform platform;
    Door door{platform, "LOCAL"};
};

// A sysop's terminal attached to the seat: connects, and reads the greeting.
struct AttachedTerminal {
    explicit AttachedTerminal(SeatedDoor& seated) {
        fd = ConnectTo(seated.platform.seat.Path());
        seated.platform.Serve();
        ReadUntil(fd, shown, [&] { return shown.size() >= kAttachWelcome.size(); });
    }
    ~AttachedTerminal() { Close(); }
    void Type(const std::string& bytes) const {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Everything drawn for it so far (the door writes the socket before its wait returns).
    std::string Shown() {
        for (;;) {
            pollfd ready{fd, POLLIN, 0};
            char bytes[4096];
            if (poll(&ready, 1, 0) <= 0) return shown;
            const ssize_t count = read(fd, bytes, sizeof bytes);
            if (count <= 0) return shown;
            shown.append(bytes, static_cast<std::size_t>(count));
        }
    }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int fd = -1;
    std::string shown;
};

struct Outcome {
    int status;
    std::string sent;
    float timeLimit;
    std::vector<std::string> rows;
};

Outcome OutcomeOf(SeatedDoor& seated, int status) {
    Outcome outcome{status, seated.fake.serial.sent, seated.door.TimeLimit, {}};
    for (int row = 1; row <= Console::kRows; ++row) {
        outcome.rows.push_back(seated.fake.screen.RowText(row));
    }
    return outcome;
}

// The sysop's keys through a reply: Up, F7 and a chat with the caller, F8, then F10.
struct Step {
    std::uint64_t after;  // ticks after the start
    std::string key;      // the door's key (code 0 and the scan code for the extended ones)
    std::string bytes;    // what an xterm sends for it
};
const std::vector<Step> kSysopSteps = {
    {10, key::kUp, "\x1b[A"}, {20, key::kF7, "\x1b[18~"}, {30, "h", "h"},
    {31, "i", "i"},           {40, key::kF8, "\x1b[19~"}, {60, key::kF10, "\x1b[21~"},
};

Outcome SysopKeysAtTheDoorsKeyboard() {
    SeatedDoor seated;
    const std::uint64_t start = seated.fake.ticks.now;
    for (const Step& step : kSysopSteps) seated.fake.keys.Press(step.key, start + step.after);
    seated.fake.serial.Type("k", start + 50);
    seated.fake.serial.Type("\r", start + 70);
    return OutcomeOf(seated, seated.Run(&Door::ReadReply));
}

TEST(AttachSeatTest, AttachedKeysActAsTheDoorsOwnKeyboard) {
    const Outcome local = SysopKeysAtTheDoorsKeyboard();
    // The local run is the reference; it must be the run the steps describe.
    ASSERT_EQ(local.status, 0) << local.sent;
    ASSERT_NE(local.sent.find("This is Sysop Sam, and we are now in CHAT mode\r\n\r\r\n\rhi \r\n\r"
                              "You may now resume\r\n\r \r\n\rk"),
              std::string::npos);
    ASSERT_NE(local.sent.find("We're sorry, but an unexpected system event has"),
              std::string::npos);

    Folder folder;
    SeatedDoor seated;
    ASSERT_TRUE(seated.platform.seat.Listen(folder.File("marchfield-1.sock")));
    AttachedTerminal sysop(seated);
    const std::uint64_t start = seated.fake.ticks.now;
    for (const Step& step : kSysopSteps) {
        seated.fake.At(start + step.after, [&sysop, bytes = step.bytes] { sysop.Type(bytes); });
    }
    seated.fake.serial.Type("k", start + 50);
    seated.fake.serial.Type("\r", start + 70);
    const Outcome attached = OutcomeOf(seated, seated.Run(&Door::ReadReply));

    EXPECT_EQ(attached.status, local.status);
    EXPECT_EQ(attached.sent, local.sent);
    EXPECT_EQ(attached.timeLimit, local.timeLimit);
    EXPECT_EQ(attached.rows, local.rows);
    // The attached terminal was drawn the same console as the door's own.
    const std::string shown = sysop.Shown();
    VtScreen terminal;
    terminal.Feed(shown.substr(kAttachWelcome.size()));
    for (int row = 1; row <= Console::kRows; ++row) {
        EXPECT_EQ(terminal.RowText(row), local.rows[row - 1]) << row;
    }
}

// A sysop who goes in the middle of a key sequence leaves no key behind, and the next one
// attaches and is served.
TEST(AttachSeatTest, ADisconnectMidSequenceLeavesNoKey) {
    Folder folder;
    SeatedDoor seated;
    ASSERT_TRUE(seated.platform.seat.Listen(folder.File("marchfield-2.sock")));
    const std::uint64_t start = seated.fake.ticks.now;
    const float limit = seated.door.TimeLimit;
    auto first = std::make_unique<AttachedTerminal>(seated);
    std::unique_ptr<AttachedTerminal> second;
    seated.fake.At(start + 10, [&] {
        first->Type("\x1b[1");  // F7 begun...
        first->Close();         // ...and the terminal gone
    });
    seated.fake.At(start + 20, [&] {
        second = std::make_unique<AttachedTerminal>(seated);
        second->Type("8~\x1b[A");  // the rest of F7 is no key of the new terminal; Up is
    });
    seated.fake.serial.Type("ok\r", start + 30);
    EXPECT_EQ(seated.Run(&Door::ReadReply), -1);
    // "8~" are two keys of the second sysop's, typed into the reply as any sysop's keys are; no
    // chat began.
    EXPECT_EQ(seated.door.Reply, "8~ok");
    EXPECT_FALSE(seated.door.ChatActive);
    EXPECT_EQ(seated.fake.serial.sent.find("CHAT"), std::string::npos);
    EXPECT_EQ(seated.door.TimeLimit, limit + 5);
}

// The caller types a key every other tick, so that the door waits between them.
void TypeSlowly(FakePlatform& fake, const std::string& keys) {
    std::uint64_t at = fake.ticks.now;
    for (char key : keys) fake.serial.Type(std::string(1, key), at += 2);
}

// A whole game three times: without a sysop, with one who stops reading, and with one who goes
// away half-way. The caller gets the same bytes each time.
TEST(AttachSeatTest, AStalledOrVanishedSysopChangesNothingForTheCaller) {
    const std::string keys = OpeningKeys("N", false) + CampaignKeys(kWonAndLostInTurn);
    auto play = [&](const std::function<void(SeatedDoor&)>& sysop) {
        auto seated = std::make_unique<SeatedDoor>();
        TypeSlowly(seated->fake, keys);
        sysop(*seated);
        EXPECT_EQ(seated->Run(&Door::PlayGame), 0);
        return seated;
    };
    const std::string alone = play([](SeatedDoor&) {})->fake.serial.sent;

    Folder folder;
    Pipe said;
    std::unique_ptr<AttachedTerminal> stalled;
    // A small backlog and socket buffer, so that the game's 40-odd kilobytes of console fill them.
    auto withStalled = std::make_unique<SeatedDoor>(said.write, 1024, 4096);
    ASSERT_TRUE(withStalled->platform.seat.Listen(folder.File("marchfield-3.sock")));
    stalled = std::make_unique<AttachedTerminal>(*withStalled);
    TypeSlowly(withStalled->fake, keys);
    EXPECT_EQ(withStalled->Run(&Door::PlayGame), 0);
    EXPECT_EQ(withStalled->fake.serial.sent, alone);
    EXPECT_FALSE(withStalled->platform.seat.Attached());
    EXPECT_EQ(said.Drain(),
              "marchfield: the attached terminal stopped taking the console; it is detached\n");

    std::unique_ptr<AttachedTerminal> leaving;
    auto withLeaving = std::make_unique<SeatedDoor>();
    ASSERT_TRUE(withLeaving->platform.seat.Listen(folder.File("marchfield-4.sock")));
    leaving = std::make_unique<AttachedTerminal>(*withLeaving);
    withLeaving->fake.At(withLeaving->fake.ticks.now + 3, [&] { leaving->Close(); });
    TypeSlowly(withLeaving->fake, keys);
    EXPECT_EQ(withLeaving->Run(&Door::PlayGame), 0);
    EXPECT_EQ(withLeaving->fake.serial.sent, alone);
    EXPECT_FALSE(withLeaving->platform.seat.Attached());
}

}  // namespace
}  // namespace marchfield::test
