#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "linux/seat/LocalSeat.h"
#include "platform/Keys.h"

namespace marchfield::test {
namespace {

// The door's own terminal as a keyboard alone, nothing drawn.
class KeyboardSeat : public LocalSeat {
  public:
    explicit KeyboardSeat(int fd) : LocalSeat(-1, false, fd) {}
    std::string Poll() { return PollKey(); }
    bool Gone() const { return KeyboardGone(); }
    int MillisecondsToEscapeTimeout() const { return MillisecondsToDue(); }
};

// The sysop's keyboard as a raw pseudo-terminal: the test types on the master.
class LocalSeatKeysTest : public ::testing::Test {
  protected:
    LocalSeatKeysTest() {
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        termios modes{};
        tcgetattr(slave_, &modes);
        cfmakeraw(&modes);
        modes.c_cc[VMIN] = 0;
        modes.c_cc[VTIME] = 0;
        tcsetattr(slave_, TCSANOW, &modes);
    }
    ~LocalSeatKeysTest() override {
        if (master_ >= 0) close(master_);
        close(slave_);
    }

    void Type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // One wait of the platform's: poll, then what it found handed to the keyboard.
    static void Wait(KeyboardSeat& keyboard, int milliseconds) {
        pollfd ready{keyboard.PollDescriptor(), POLLIN, 0};
        if (poll(&ready, keyboard.PollDescriptor() >= 0 ? 1 : 0, milliseconds) > 0) {
            keyboard.ReadReady(ready.revents);
        }
    }

    // Waits the way the platform does (in poll, no longer than the escape time-out) until a key
    // comes; empty after 10 seconds.
    std::string NextKey(KeyboardSeat& keyboard) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::string key = keyboard.Poll();
            if (!key.empty()) return key;
            const int escape = keyboard.MillisecondsToEscapeTimeout();
            Wait(keyboard, escape >= 0 ? escape : 100);
        }
        return {};
    }

    int master_ = -1;
    int slave_ = -1;
};

TEST_F(LocalSeatKeysTest, TypedBytesBecomeTheDoorsKeys) {
    KeyboardSeat keyboard(slave_);
    EXPECT_EQ(keyboard.Poll(), "");
    Type(
        "\x1b[A"
        "y\x1b"
        "d\x1bOP\r");
    EXPECT_EQ(NextKey(keyboard), key::kUp);
    EXPECT_EQ(NextKey(keyboard), "y");
    EXPECT_EQ(NextKey(keyboard), key::kAltD);
    EXPECT_EQ(NextKey(keyboard), key::kF1);
    EXPECT_EQ(NextKey(keyboard), "\r");
    EXPECT_EQ(keyboard.Poll(), "");
}

TEST_F(LocalSeatKeysTest, ALoneEscapeArrivesOnceTheTimeOutHasPassed) {
    KeyboardSeat keyboard(slave_);
    Type("\x1b");
    // The wait must learn how long it may sleep before the escape is due.
    std::string key;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (key.empty() && keyboard.MillisecondsToEscapeTimeout() < 0 &&
           std::chrono::steady_clock::now() < deadline) {
        Wait(keyboard, 100);
        key = keyboard.Poll();
    }
    EXPECT_EQ(key, "");
    EXPECT_LE(keyboard.MillisecondsToEscapeTimeout(), 50);
    EXPECT_EQ(NextKey(keyboard), "\x1b");
    EXPECT_EQ(keyboard.MillisecondsToEscapeTimeout(), -1);
}

TEST_F(LocalSeatKeysTest, AHungUpTerminalSilencesTheKeyboard) {
    KeyboardSeat keyboard(slave_);
    close(master_);
    master_ = -1;
    Wait(keyboard, 10'000);
    EXPECT_EQ(keyboard.Poll(), "");
    EXPECT_EQ(keyboard.PollDescriptor(), -1);
    EXPECT_EQ(keyboard.Poll(), "");
}

// Keys typed before the hang-up are still the sysop's; once they are taken the keyboard is gone.
TEST_F(LocalSeatKeysTest, TheKeyboardIsGoneOnceItsLastKeyIsTaken) {
    KeyboardSeat keyboard(slave_);
    EXPECT_FALSE(keyboard.Gone());
    Type("q");
    Wait(keyboard, 10'000);  // read, not yet taken
    close(master_);
    master_ = -1;
    Wait(keyboard, 10'000);  // the hang-up
    EXPECT_EQ(keyboard.PollDescriptor(), -1);
    EXPECT_FALSE(keyboard.Gone());
    EXPECT_EQ(keyboard.Poll(), "q");
    EXPECT_TRUE(keyboard.Gone());
}

// End of file and an error on the keyboard's descriptor end it as a hang-up does.
TEST(LocalSeatKeysGoneTest, EndOfFileAndAnErrorLeaveTheKeyboardGone) {
    struct Case {
        const char* name;
        short revents;
    };
    for (const Case& c : {Case{"end of file", POLLIN}, Case{"an error", POLLERR},
                          Case{"no such descriptor", POLLNVAL}}) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[1]);  // nothing more will ever be written: a read gives end of file
        KeyboardSeat keyboard(ends[0]);
        EXPECT_FALSE(keyboard.Gone());
        keyboard.ReadReady(c.revents);
        EXPECT_EQ(keyboard.Poll(), "");
        EXPECT_TRUE(keyboard.Gone());
        EXPECT_EQ(keyboard.PollDescriptor(), -1);
        close(ends[0]);
    }
}

TEST_F(LocalSeatKeysTest, NothingIsReadUntilTheWaitSaysBytesAreThere) {
    KeyboardSeat keyboard(slave_);
    Type("q");
    // Without a wait the bytes stay in the terminal: the keyboard makes no read of its own.
    EXPECT_EQ(keyboard.Poll(), "");
    char peek = 0;
    pollfd waiting{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 10'000), 1);
    EXPECT_EQ(NextKey(keyboard), "q");
    EXPECT_EQ(read(slave_, &peek, 1), 0);  // raw with VMIN 0: nothing left behind
}

TEST(LocalSeatKeysSilentTest, NoTerminalMeansNoKeysAndNothingToPoll) {
    KeyboardSeat keyboard(-1);
    EXPECT_EQ(keyboard.Poll(), "");
    EXPECT_EQ(keyboard.PollDescriptor(), -1);
    EXPECT_EQ(keyboard.MillisecondsToEscapeTimeout(), -1);
}

}  // namespace
}  // namespace marchfield::test
