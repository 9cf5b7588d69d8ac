#include "door/Door.h"

namespace marchfield {

namespace {
constexpr std::size_t kReplyLimit = 254;
constexpr float kTicksPerMinute = 1092.0f;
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

    while (!ReplyDone) {
        KeyArrived = kFalse;
        IdleWarned = kFalse;
        while (!KeyArrived) {
            ReadClock();
            const float minute = Ticks / kTicksPerMinute;
            if (minute == IdleDeadline - 1.0f && !IdleWarned) {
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
            if (minute >= IdleDeadline) {
                OutputLine = " ";
                SendLine();
                OutputLine = "No input in 5 minutes, Bye";
                BLUE();
                SendLine();
                ReturnToBbs();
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
    if (!LocalMode) {
        CheckCarrier();
        if (CarrierLost) ReturnToBbs();
    }
    KeyText = PollKeyboard();
    if (!KeyText.empty()) KeyArrived = kTrue;
    if (!LocalMode) {
        std::string byte = ReadCallerByte();
        if (!byte.empty()) {
            KeyText = byte;
            KeyArrived = kTrue;
        }
    }
    if (!KeyArrived) {
        platform.WaitForInput(LocalMode ? WaitSources::kKeyboardOnly
                                        : WaitSources::kKeyboardAndLine);
    }
}

std::string Door::ReadCallerByte() {
    SerialLine& line = platform.line();
    if (!line.ByteWaiting()) return "";
    const int byte = line.ReadByte();
    if (byte < 0) {
        ErrorTrap(DoorFailure{error::kDeviceIo, 0});
        return "";
    }
    return std::string(1, static_cast<char>(byte));
}

}  // namespace marchfield
