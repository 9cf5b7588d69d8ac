/*
 * Stands in for the machine with queues in memory and a simulated clock shared by screen, keyboard
 * and line. Tests queue keys, bytes and actions for given ticks, and WaitForInput moves the clock
 * straight to the next thing due, so no real time is spent. Reads then deliver what the clock has
 * reached. RunToEnd turns the door's end, an exception, into a status.
 */
#include "support/FakePlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace marchfield::test {

std::string FakeKeyboard::Poll() {
    // Only the front entry is looked at, so keys must be queued in tick order: one for tick 5
    // behind one for tick 9 waits until 9.
    if (keys.empty() || keys.front().first > clock->now) return "";
    std::string key = keys.front().second;
    keys.pop_front();
    return key;
}

void FakeKeyboard::Type(const std::string& text, std::uint64_t atTick) {
    for (char ch : text) keys.emplace_back(atTick, std::string(1, ch));
}

void FakeKeyboard::Press(const std::string& key, std::uint64_t atTick) {
    keys.emplace_back(atTick, key);
}

bool FakeKeyboard::HasKeyAt(std::uint64_t tick) const {
    return !keys.empty() && keys.front().first <= tick;
}

int FakeLine::Open(const LineSettings& settings) {
    opened.push_back(settings);
    if (openError != 0) return openError;
    open = true;
    return 0;
}

bool FakeLine::ByteWaiting() {
    return open && HasByteAt(clock->now);
}

int FakeLine::ReadByte() {
    if (!ByteWaiting()) return -1;
    unsigned char byte = incoming.front().second;
    incoming.pop_front();
    // The hook runs once the byte is off the queue, so it can queue more input.
    if (afterRead) afterRead();
    return byte;
}

// A stalled line still reports success, but its bytes wait in unsent until a wait finds the stall
// over.
bool FakeLine::Write(std::string_view bytes) {
    if (!open || failWrites) return false;
    (stalled ? unsent : sent).append(bytes);
    return true;
}

int FakeLine::ReadModemStatus() {
    const bool present = carrier && clock->now < carrierLostAt;
    // The values differ only in bit 0x80, set while the carrier is present; at tick carrierLostAt
    // itself it is already gone.
    return present ? 0xB0 : 0x30;
}

int FakeLine::ReadModemControl() {
    return modemControl;
}

bool FakeLine::WriteModemControl(int value) {
    // Only a change from low to high is noted: raised after 120 sent bytes, dtrRaisedAt is 120,
    // and writing the bit again leaves it.
    if ((value & kDataTerminalReady) && !(modemControl & kDataTerminalReady)) {
        dtrRaisedAt = sent.size();
    }
    modemControl = value;
    return true;
}

void FakeLine::Close() {
    open = false;
    closed = true;
}

void FakeLine::Type(const std::string& bytes, std::uint64_t atTick) {
    for (unsigned char byte : bytes) incoming.emplace_back(atTick, byte);
}

bool FakeLine::HasByteAt(std::uint64_t tick) const {
    return !incoming.empty() && incoming.front().first <= tick;
}

void FakeShell::RunInteractive() {
    ++runs;
    if (whileRunning) whileRunning();
}

FakePlatform::FakePlatform() {
    screen.clock = &ticks;
    keys.clock = &ticks;
    serial.clock = &ticks;
}

bool FakePlatform::AppendToLog(const std::string& path, std::string_view text) {
    if (logFails) return false;
    std::ofstream log(path, std::ios::app | std::ios::binary);
    log << text;
    log.flush();
    return log.good();
}

void FakePlatform::WaitForInput(WaitSources sources, std::uint64_t dueTick) {
    // The limit turns an endless wait loop into an exception, which RunToEnd lets through to the
    // test.
    if (++waits > static_cast<long long>(waitLimit)) {
        throw std::runtime_error("the door waited for input that never came");
    }
    waitLog.push_back({ticks.now, dueTick, ticks.now, sources});
    screen.drawnAt.push_back(ticks.now);
    const bool lineWatched = sources == WaitSources::kKeyboardAndLine && serial.open;
    const auto inputWaiting = [&] {
        return keys.HasKeyAt(ticks.now) || (lineWatched && serial.HasByteAt(ticks.now));
    };
    // The queue is handed to the line first, and a line that takes some ends the wait: the door
    // may be waiting for exactly that room.
    const bool taken = !serial.stalled && !serial.unsent.empty();
    if (taken) {
        serial.sent += serial.unsent;
        serial.unsent.clear();
    }
    if (taken || inputWaiting() || ticks.now >= dueTick) {
        waitLog.back().woke = ticks.now;
        return;
    }
    // With dueTick 100 and lateBy 3 the wait ends at 103, unless a key, byte or action comes
    // sooner. kNothingDue is left unchanged so that it still compares equal below.
    std::uint64_t wake = dueTick == kNothingDue ? kNothingDue : dueTick + lateBy;
    if (!keys.keys.empty()) wake = std::min(wake, std::max(keys.keys.front().first, ticks.now));
    if (lineWatched && !serial.incoming.empty()) {
        wake = std::min(wake, std::max(serial.incoming.front().first, ticks.now));
    }
    // The search is strictly after the current tick, so an action must be set for a tick still to
    // come.
    const auto action = actions.upper_bound(ticks.now);
    if (action != actions.end()) wake = std::min(wake, action->first);
    // Carrier loss is not a queued event, so such a line is waited on one tick at a time.
    if (serial.open && serial.modemLines) wake = std::min(wake, ticks.now + 1);
    if (wake == kNothingDue) throw std::runtime_error("the door waited with nothing due");
    ticks.now = std::max(wake, ticks.now + 1);
    auto due = actions.equal_range(ticks.now);
    std::vector<std::function<void()>> toRun;
    for (auto it = due.first; it != due.second; ++it) toRun.push_back(it->second);
    // Due actions are copied out and erased before they run, so they can call At without
    // disturbing the loop.
    actions.erase(due.first, due.second);
    for (auto& run : toRun) run();
    waitLog.back().woke = ticks.now;
}

void FakePlatform::At(std::uint64_t tick, std::function<void()> action) {
    actions.emplace(tick, std::move(action));
}

int RunToEnd(const std::function<void()>& routine) {
    try {
        routine();
    } catch (const DoorEnd& end) {
        return end.status;
    }
    return -1;
}

}  // namespace marchfield::test
