// The fake platform: a screen model for the console, scripted keys and line bytes, a carrier
// switch and a virtual clock that moves only when a test says so or while the door waits (a wait
// with nothing to read jumps to the next moment something happens: the tick the door asked for,
// a scripted key or byte, a scripted action), so a five-minute time-out runs in microseconds.
// Every wait is recorded: when it began, the tick it was due, and when it woke.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/Door.h"
#include "platform/ScreenModel.h"

namespace marchfield::test {

class FakeClock : public TickClock {
  public:
    std::uint64_t Ticks() override { return now; }
    std::uint64_t now = 600 * kTicksPerMinute;
};

// The console: the screen model, and the ticks at which it was drawn (an explicit Flush, or a wait,
// since the platform draws the console at every wait).
class FakeScreen : public ScreenModel {
  public:
    // A test starts a fresh screen by assigning a new model; the record of draws stays.
    using ScreenModel::operator=;
    void Flush() override { drawnAt.push_back(clock->now); }

    FakeClock* clock = nullptr;
    std::vector<std::uint64_t> drawnAt;
};

class FakeKeyboard : public Keyboard {
  public:
    std::string Poll() override;
    // Keys become available at the given tick (now when omitted), in the order given.
    void Type(const std::string& text, std::uint64_t atTick = 0);  // one key per byte
    void Press(const std::string& key, std::uint64_t atTick = 0);  // one key, e.g. key::kF2
    bool HasKeyAt(std::uint64_t tick) const;
    bool Gone() const override { return gone; }

    FakeClock* clock = nullptr;
    std::deque<std::pair<std::uint64_t, std::string>> keys;
    bool gone = false;  // the sysop's terminal has gone away
};

class FakeLine : public SerialLine {
  public:
    int Open(const LineSettings& settings) override;
    bool IsOpen() const override { return open; }
    bool ByteWaiting() override;
    int ReadByte() override;
    bool Write(std::string_view bytes) override;
    std::size_t Unsent() const override { return unsent.size(); }
    int ReadModemStatus() override;
    int ReadModemControl() override;
    bool WriteModemControl(int value) override;
    void Close() override;
    // The kind the last Open asked for; a choice left to the platform is taken as a device.
    LineKind OpenedKind() const override {
        if (opened.empty() || opened.back().kind == LineKind::kAutomatic) return LineKind::kDevice;
        return opened.back().kind;
    }

    // Bytes the caller types, available from the given tick.
    void Type(const std::string& bytes, std::uint64_t atTick = 0);
    // Runs after each byte the door reads: a test lets the virtual clock run while the door works
    // through bytes that arrive faster than it takes them.
    std::function<void()> afterRead;
    bool HasByteAt(std::uint64_t tick) const;

    FakeClock* clock = nullptr;
    std::deque<std::pair<std::uint64_t, unsigned char>> incoming;
    std::string sent;     // everything the caller received, in order
    bool carrier = true;  // the carrier switch
    // A caller who stops reading: written bytes wait in `unsent` until a wait finds the caller
    // reading again.
    bool stalled = false;
    std::string unsent;
    // A line whose carrier only its modem lines show: the platform wakes once a tick to look.
    bool modemLines = false;
    // The carrier drops at this tick without waking a wait (as on a UART); kNothingDue: never.
    std::uint64_t carrierLostAt = kNothingDue;
    bool open = false;
    int openError = 0;        // what Open reports (0 opens the line)
    bool failWrites = false;  // writes fail with a device error
    int modemControl = 0;
    std::vector<LineSettings> opened;
    // Where in `sent` DTR was raised (npos until it is).
    std::size_t dtrRaisedAt = std::string::npos;
    bool closed = false;
};

class FakeShell : public Shell {
  public:
    void RunInteractive() override;
    int runs = 0;
    std::function<void()> whileRunning;  // what the sysop does in the shell
};

class FakeRandom : public RandomSource {
  public:
    float Current() override { return value; }
    float value = 0.5f;
};

class FakePlatform : public Platform {
  public:
    FakePlatform();
    Console& console() override { return screen; }
    Keyboard& keyboard() override { return keys; }
    SerialLine& line() override { return serial; }
    TickClock& clock() override { return ticks; }
    Shell& shell() override { return shellRunner; }
    RandomSource& random() override { return randomSource; }
    // Nothing to read: the virtual clock jumps to the next moment something is due, and any
    // action due then runs (an action ends the wait, as a hang-up or a signal would).
    void WaitForInput(WaitSources sources, std::uint64_t dueTick) override;
    // Appends to the file with the standard library, unless the log is to fail.
    bool AppendToLog(const std::string& path, std::string_view text) override;
    bool logFails = false;
    bool EndRequested() override { return endRequested; }

    // Runs `action` when the virtual clock reaches `tick` during a wait.
    void At(std::uint64_t tick, std::function<void()> action);

    struct Wait {
        std::uint64_t from;  // the tick the wait began at
        std::uint64_t due;   // the tick the door asked to be woken at (kNothingDue: none)
        std::uint64_t woke;  // the tick the wait ended at
        WaitSources sources;
    };
    std::vector<Wait> waitLog;
    int waits = 0;
    // A wait that ends at its due tick wakes this many ticks late, as on a loaded machine.
    std::uint64_t lateBy = 0;
    // The door asked to end, as a signal does on the real platform.
    bool endRequested = false;
    // More waits than this, or a wait with nothing due and nothing scripted ahead, fails the test
    // instead of hanging.
    std::uint64_t waitLimit = 2'000'000;

    FakeScreen screen;
    FakeKeyboard keys;
    FakeLine serial;
    FakeClock ticks;
    FakeShell shellRunner;
    FakeRandom randomSource;
    std::multimap<std::uint64_t, std::function<void()>> actions;
};

// Runs a door routine to its end: the exit status when the door ended inside it, -1 when the
// routine came back.
int RunToEnd(const std::function<void()>& routine);

}  // namespace marchfield::test
