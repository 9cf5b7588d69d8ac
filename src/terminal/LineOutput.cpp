#include "door/Door.h"

namespace marchfield {

namespace {
// What may stand queued for the caller before the door waits for them to take some: a few
// screens, so a caller who reads is never held up and one who stops costs little memory.
constexpr std::size_t kQueuedLimit = 16 * 1024;
constexpr std::uint64_t kStallTicks = 5 * kTicksPerMinute;
// The most sysop's keys kept while the door waits for room. A reply holds at most 254 characters,
// so more than this cannot all be meant for the next prompt; the rest are dropped, so a key held
// down over a stalled caller cannot eat the memory.
constexpr std::size_t kMostHeldKeys = 256;
}  // namespace

// The door's one line writer, and its heartbeat: every line refreshes the clock and the time left
// (where the caller's time runs out) and watches the carrier before and after it is written.
void Door::SendLine() {
    ReadClock();
    if (!TimeExpired) UpdateTimeLeft();
    if (!LocalMode) CheckCarrier();
    if (CarrierLost) ReturnToBbs();

    Console& console = platform.console();
    if (EchoMode) {
        EchoMode = kFalse;
        if (OutputLine == FormFeed) {
            console.ClearScrollArea();
        } else if (OutputLine == RemoteErase) {
            console.Write(LocalErase);
        } else {
            console.Write(OutputLine);
        }
        if (!LocalMode) {
            SendJoinedToCaller({OutputLine, CallerPending});
            CallerPending.clear();
        }
    } else {
        if (OutputLine == FormFeed) {
            console.ClearScrollArea();
        } else {
            console.Write(OutputLine);
            console.NewLine();
        }
        if (!LocalMode) {
            SendJoinedToCaller({CallerPending, OutputLine, CR, LF, CR});
            CallerPending.clear();
        }
    }

    if (!LocalMode) CheckCarrier();
    if (CarrierLost) ReturnToBbs();
    OutputLine.clear();
}

void Door::SendToCaller(const std::string& bytes) {
    if (bytes.empty()) return;
    if (!platform.line().Write(bytes)) {
        ErrorTrap(DoorFailure{error::kDeviceIo, 0});
        return;
    }
    WaitForRoom();
}

// The line takes its copy of the bytes at once: a line the wait for room sends in turn may use
// CallerBytes again.
void Door::SendJoinedToCaller(std::initializer_list<std::string_view> pieces) {
    CallerBytes.clear();
    for (const std::string_view piece : pieces) CallerBytes.append(piece);
    SendToCaller(CallerBytes);
}

// The hot keys stay live while the door waits here (F10 dumps a caller who stopped reading), and
// what their handlers send is queued behind without waiting again. Other keys the sysop types are
// kept for the next wait for a key.
void Door::WaitForRoom() {
    SerialLine& line = platform.line();
    if (WaitingForRoom || line.Unsent() <= kQueuedLimit) return;
    WaitingForRoom = kTrue;
    struct Done {
        Flag& flag;
        ~Done() { flag = kFalse; }
    } done{WaitingForRoom};

    std::size_t unsent = line.Unsent();
    std::uint64_t takenAt = platform.clock().Ticks();
    while (line.Unsent() > kQueuedLimit) {
        CheckCarrier();
        if (CarrierLost) ReturnToBbs();
        std::string key = PollKeyboard();
        if (!key.empty() && HeldKeys.size() < kMostHeldKeys) HeldKeys.push_back(key);
        const std::uint64_t now = platform.clock().Ticks();
        if (line.Unsent() < unsent) takenAt = now;
        unsent = line.Unsent();
        if (now >= takenAt + kStallTicks) EndForInactivity();
        if (line.Unsent() <= kQueuedLimit) break;
        platform.WaitForInput(WaitSources::kKeyboardOnly, takenAt + kStallTicks);
    }
}

void Door::EndForInactivity() {
    NoteEnding(RunEnding::kInactivity);
    OutputLine = " ";
    SendLine();
    OutputLine = "No input in 5 minutes, Bye";
    BLUE();
    SendLine();
    ReturnToBbs();
}

}  // namespace marchfield
