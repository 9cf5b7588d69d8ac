#include <algorithm>
#include <cmath>
#include <limits>

#include "door/Door.h"

namespace marchfield {

namespace {
constexpr std::size_t kReplyLimit = 254;

float MinuteOf(std::uint64_t tick) {
    return static_cast<float>(tick) / kTicksPerMinute;
}

// The first tick whose minute (in single precision, as the reply's loop computes it) is at least
// `minute`. A tick's minute never falls as the tick rises, so the ticks of one exact minute value
// are the run from FirstTickReaching(m) up to FirstTickReaching(the next float above m).
std::uint64_t FirstTickReaching(float minute) {
    if (!(minute > 0.0f)) return 0;
    const double estimate = static_cast<double>(minute) * static_cast<double>(kTicksPerMinute);
    if (!(estimate < 1.0e18)) return kNothingDue;
    std::uint64_t tick = estimate > 2.0 ? static_cast<std::uint64_t>(estimate) - 2 : 0;
    while (tick > 0 && MinuteOf(tick - 1) >= minute) --tick;
    while (MinuteOf(tick) < minute) ++tick;
    return tick;
}

// The ticks at which the warning's exact test holds: [first, last + 1), empty when no tick's
// minute equals `minute` exactly.
struct TickRun {
    std::uint64_t first;
    std::uint64_t end;
};

TickRun TicksOfMinute(float minute) {
    const std::uint64_t first = FirstTickReaching(minute);
    if (first == kNothingDue || MinuteOf(first) != minute) return {0, 0};
    return {first,
            FirstTickReaching(std::nextafter(minute, std::numeric_limits<float>::infinity()))};
}
}  // namespace

// One reply from the caller or the sysop. The inactivity deadline is fixed once, when the prompt is
// out: keys typed later do not move it, so the whole reply must come within five minutes.
void Door::ReadReply() {
    Reply.clear();
    ReplyDone = kFalse;
    EchoMode = kTrue;
    SendLine();
    ReadClock();
    IdleDeadline = Ticks / kTicksPerMinute;
    IdleDeadline = IdleDeadline + 5.0f;
    WaitedFromTick = kNothingDue;

    while (!ReplyDone) {
        KeyArrived = kFalse;
        IdleWarned = kFalse;
        while (!KeyArrived) {
            ReadClock();
            const float minute = Ticks / kTicksPerMinute;
            const std::uint64_t now = static_cast<std::uint64_t>(Ticks);
            // The loop sleeps through ticks at which nothing is due, and a wake may come late on a
            // loaded machine: the warning's test is made for every tick the wait went through, so
            // the warning comes whenever some tick of the wait met it, as if each had been seen.
            const TickRun warning = TicksOfMinute(IdleDeadline - 1.0f);
            const bool warningTickPassed = WaitedFromTick != kNothingDue &&
                                           warning.first < warning.end && warning.first <= now &&
                                           warning.end > WaitedFromTick;
            if ((minute == IdleDeadline - 1.0f || warningTickPassed) && !IdleWarned) {
                OutputLine = " ";
                SendLine();
                OutputLine = "   *** WARNING ***";
                RED();
                SendLine();
                OutputLine = "YOU WILL BE LOGGED OFF";
                SendLine();
                OutputLine = "IN 1 MINUTE UNLESS YOU";
                SendLine();
                OutputLine = "       CONTINUE";
                SendLine();
                IdleWarned = kTrue;
            }
            if (minute >= IdleDeadline) EndForInactivity();
            // Nothing can change the loop's course before the warning's next tick (while it has
            // not come) or the time-out's, other than input, a hang-up or a signal.
            DueTick = FirstTickReaching(IdleDeadline);
            if (!IdleWarned) {
                const std::uint64_t next = std::max(warning.first, now + 1);
                if (next < warning.end && next < DueTick) DueTick = next;
            }
            PollForKey();
        }

        const unsigned char first = KeyText.empty() ? 0 : static_cast<unsigned char>(KeyText[0]);
        const bool erase = KeyText.size() == 1 && (first == 8 || first == 7);
        if (KeyText == CR) {
            OutputLine.clear();
            SendLine();
            ReplyDone = kTrue;
        } else if (erase && Reply.empty()) {
        } else if (erase) {
            Reply.pop_back();
            OutputLine = RemoteErase;
            EchoMode = kTrue;
            SendLine();
        } else if (!KeyText.empty() && first >= 32) {
            if (Reply.size() < kReplyLimit) {
                Reply += KeyText;
                OutputLine = KeyText;
                EchoMode = kTrue;
                SendLine();
            } else {
                ReplyDone = kTrue;
            }
        }
        KeyText.clear();
    }
}

void Door::PollForKey() {
    // Taken before a hot-key handler can run and set its own.
    const std::uint64_t due = DueTick;
    std::uint64_t waitedFrom = kNothingDue;
    if (!LocalMode) {
        CheckCarrier();
        if (CarrierLost) ReturnToBbs();
    } else if (platform.EndRequested()) {
        // Asked to end by a signal: the sysop alone leaves as a lost caller would.
        CarrierLost = kTrue;
        SkipGoodbye = kTrue;
        ReturnToBbs();
    }
    if (!HeldKeys.empty()) {
        KeyText = HeldKeys.front();
        HeldKeys.erase(HeldKeys.begin());
    } else {
        KeyText = PollKeyboard();
    }
    if (!KeyText.empty()) KeyArrived = kTrue;
    if (!LocalMode) {
        std::string byte = ReadCallerByte();
        if (!byte.empty()) {
            KeyText = byte;
            KeyArrived = kTrue;
        }
    }
    if (!KeyArrived) {
        waitedFrom = platform.clock().Ticks();
        ConsoleDrawnTick = waitedFrom;
        // A begun escape sequence is a lone ESC once no byte follows it in time.
        const std::uint64_t escapeDue = !LocalMode && CallerEscape.Begun()
                                            ? CallerEscapeTick + kCallerKeyWaitTicks
                                            : kNothingDue;
        platform.WaitForInput(
            LocalMode ? WaitSources::kKeyboardOnly : WaitSources::kKeyboardAndLine,
            std::min(due, escapeDue));
    } else {
        // Keys flooding in never let the door wait: the sysop's screen is still drawn each tick.
        const std::uint64_t now = platform.clock().Ticks();
        if (now != ConsoleDrawnTick) {
            ConsoleDrawnTick = now;
            platform.console().Flush();
        }
    }
    WaitedFromTick = waitedFrom;
}

std::string Door::ReadCallerByte() {
    SerialLine& line = platform.line();
    // Every byte waiting is taken at once while it only continues a sequence, so that a cursor
    // key costs the door no wait of its own.
    while (CallerKeys.empty()) {
        if (!line.ByteWaiting()) {
            const bool timedOut =
                CallerEscape.Begun() &&
                platform.clock().Ticks() >= CallerEscapeTick + kCallerKeyWaitTicks;
            if (!timedOut) return "";
            CallerEscape.TimedOut(CallerKeys);
            break;
        }
        const int byte = line.ReadByte();
        if (byte < 0) {
            ErrorTrap(DoorFailure{error::kDeviceIo, 0});
            return "";
        }
        CallerEscape.Feed(static_cast<unsigned char>(byte), CallerKeys);
        if (CallerEscape.Begun()) CallerEscapeTick = platform.clock().Ticks();
    }
    if (CallerKeys.empty()) return "";
    const char key = CallerKeys.front();
    CallerKeys.erase(0, 1);
    // Backspace on the caller's terminal sends DEL on every Linux client and code 8 on older
    // ones: both are the caller's erase, as they are on the sysop's keyboard.
    constexpr char kDelete = 127;
    constexpr char kBackspace = 8;
    if (key == kDelete) return std::string(1, kBackspace);
    return std::string(1, key);
}

}  // namespace marchfield
