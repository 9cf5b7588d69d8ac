#include <cmath>

#include "door/Door.h"

namespace marchfield {

namespace {
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kBell = 7;
constexpr unsigned char kBlank = 32;
}  // namespace

// The chat runs inside whatever the door was waiting for, on the reply's own KeyArrived, KeyText
// and ReplyDone: when it returns, the interrupted wait ends without a key, and a line ended during
// the chat completes the interrupted reply as it stood before the chat.
void Door::StartChat() {
    Console& console = platform.console();
    ReadClock();
    ChatStartMinute = std::floor(Ticks / kTicksPerMinute);
    ChatOver = kFalse;
    ChatActive = kTrue;

    for (int emptyLine = 0; emptyLine < 2; ++emptyLine) {
        OutputLine.clear();
        SendLine();
    }
    OutputLine = "This is " + SysopName() + ", and we are now in CHAT mode";
    SendLine();
    console.Write(SysopName() + ", Press [F8] to end CHAT");
    console.NewLine();
    OutputLine.clear();
    SendLine();

    // F8 only marks the chat over; the loop notices once the next key has been echoed.
    while (!ChatOver) {
        KeyArrived = kFalse;
        // Nothing in the chat depends on the clock: only a key, a hang-up or a signal ends a wait.
        while (!KeyArrived) {
            DueTick = kNothingDue;
            PollForKey();
        }

        // Echo goes straight to both screens: no status-bar refresh and no colour sequence.
        const unsigned char first = KeyText.empty() ? 0 : static_cast<unsigned char>(KeyText[0]);
        if (KeyText == CR) {
            OutputLine.clear();
            SendLine();
            ReplyDone = kTrue;
        } else if (KeyText.size() == 1 && (first == kBackspace || first == kBell)) {
            console.Write(LocalErase);
            if (!LocalMode) SendToCaller(RemoteErase);
        } else if (!KeyText.empty() && first >= kBlank) {
            console.Write(KeyText);
            if (!LocalMode) SendToCaller(KeyText);
        } else if (!KeyText.empty()) {
            ReplyDone = kTrue;
        }
        KeyText.clear();
    }
}

// The chat's minutes are given back only after the closing lines: a caller whose time ran out
// during the chat is sent back by those lines, uncredited.
void Door::EndChat() {
    if (!ChatActive) return;
    for (const char* line : {" ", "You may now resume", " "}) {
        OutputLine = line;
        SendLine();
    }
    ChatOver = kTrue;
    ChatActive = kFalse;
    ReadClock();
    TimeLimit = TimeLimit + (std::floor(Ticks / kTicksPerMinute) - ChatStartMinute);
}

}  // namespace marchfield
