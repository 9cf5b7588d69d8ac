#include "linux/seat/KeyDecoder.h"

#include <optional>
#include <vector>

#include "platform/Keys.h"

namespace marchfield {

namespace {

constexpr unsigned char kEscape = 27;
// Long enough for any key a terminal sends; a longer sequence is swallowed whole and dropped.
constexpr std::size_t kLongestSequence = 16;

// The PC scan code of a letter key, which is what Alt with that letter gives.
int LetterScanCode(unsigned char letter) {
    static constexpr int kCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (letter >= 'a' && letter <= 'z') return kCodes[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return kCodes[letter - 'A'];
    return 0;
}

// The scan code of a key that ends in '~': VT220 editing keys, xterm and Linux console function
// keys, rxvt's Home and End.
int TildeKeyScanCode(int number) {
    switch (number) {
        case 1:
        case 7:
            return scan::kHome;
        case 2:
            return scan::kInsert;
        case 3:
            return scan::kDelete;
        case 4:
        case 8:
            return scan::kEnd;
        case 5:
            return scan::kPageUp;
        case 6:
            return scan::kPageDown;
        case 23:
            return scan::kF11;
        case 24:
            return scan::kF12;
        default:
            break;
    }
    if (number >= 11 && number <= 15) return scan::kF1 + (number - 11);
    if (number >= 17 && number <= 21) return scan::kF6 + (number - 17);
    return 0;
}

// The scan code of a key whose sequence ends in a letter (after ESC [ or ESC O).
int LetterKeyScanCode(unsigned char final) {
    switch (final) {
        case 'A':
            return scan::kUp;
        case 'B':
            return scan::kDown;
        case 'C':
            return scan::kRight;
        case 'D':
            return scan::kLeft;
        case 'H':
            return scan::kHome;
        case 'F':
            return scan::kEnd;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return scan::kF1 + (final - 'P');
        default:
            return 0;
    }
}

// The numbers of a parameter text such as "1;2"; nothing when it holds anything but digits and
// separators (private sequences, intermediates), which no key of ours sends.
std::optional<std::vector<int>> ParseParameters(std::string_view text) {
    std::vector<int> numbers;
    if (text.empty()) return numbers;
    int value = 0;
    for (char ch : text) {
        if (ch == ';') {
            numbers.push_back(value);
            value = 0;
        } else if (ch >= '0' && ch <= '9') {
            value = value * 10 + (ch - '0');
            if (value > 9999) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    numbers.push_back(value);
    return numbers;
}

// Shift (modifier 2) leaves a PC cursor or function key as it is; other modifiers make keys the
// door has no use for.
bool PlainOrShifted(const std::vector<int>& parameters) {
    return parameters.size() < 2 || parameters[1] <= 2;
}

bool IsFinalByte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7E;
}
bool IsParameterByte(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x3F;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
    for (unsigned char byte : bytes) FeedByte(byte);
}

std::string KeyDecoder::Next() {
    if (keys_.empty()) return {};
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
}

void KeyDecoder::EscapeTimedOut() {
    if (sequence_.empty()) return;
    sequence_.clear();
    Emit(std::string(1, char(kEscape)));
}

void KeyDecoder::Reset() {
    keys_.clear();
    sequence_.clear();
}

void KeyDecoder::FeedByte(unsigned char byte) {
    if (!sequence_.empty()) {
        FeedSequenceByte(byte);
    } else if (byte == kEscape) {
        sequence_.push_back(char(kEscape));
    } else if (byte == '\r' || byte == '\n') {
        Emit("\r");
    } else if (byte == 127 || byte == '\b') {
        Emit("\b");
    } else {
        Emit(std::string(1, char(byte)));
    }
}

void KeyDecoder::FeedSequenceByte(unsigned char byte) {
    if (sequence_.size() == 1) {
        if (byte == '[' || byte == 'O') {
            sequence_.push_back(char(byte));
        } else if (byte == kEscape) {
            // The first ESC stood alone; the second may begin a key of its own.
            Emit(std::string(1, char(kEscape)));
        } else {
            sequence_.clear();
            // Alt with a letter is the letter's scan code; Alt with anything else is no key.
            if (int code = LetterScanCode(byte)) EmitExtended(code);
        }
        return;
    }
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (sequence_ == "\x1b[" && byte == '[') {
        sequence_.push_back('[');
        return;
    }
    if (sequence_ == "\x1b[[") {
        sequence_.clear();
        if (byte >= 'A' && byte <= 'E') {
            EmitExtended(scan::kF1 + (byte - 'A'));
        } else if (!IsFinalByte(byte) && !IsParameterByte(byte)) {
            FeedByte(byte);
        }
        return;
    }
    const bool controlSequence = sequence_[1] == '[';
    // rxvt ends its shifted editing and function keys in '$'.
    if (IsFinalByte(byte) || (controlSequence && byte == '$')) {
        if (controlSequence) {
            FinishControlSequence(byte);
        } else {
            FinishShiftThree(byte);
        }
        sequence_.clear();
    } else if (IsParameterByte(byte)) {
        // An overlong sequence keeps being swallowed up to its final byte, then is dropped.
        if (sequence_.size() < kLongestSequence)
            sequence_.push_back(char(byte));
        else
            sequence_.back() = '!';
    } else {
        // A control or an 8-bit byte cannot be part of a key's sequence: the broken sequence is
        // dropped and the byte is taken on its own.
        sequence_.clear();
        FeedByte(byte);
    }
}

void KeyDecoder::FinishControlSequence(unsigned char final) {
    const auto parameters = ParseParameters(std::string_view(sequence_).substr(2));
    if (!parameters || !PlainOrShifted(*parameters)) return;
    const int first = parameters->empty() ? 1 : (*parameters)[0];
    if (final == '~' || final == '$') {
        if (int code = TildeKeyScanCode(first)) EmitExtended(code);
        return;
    }
    if (first != 1) return;
    if (final == 'Z' && parameters->empty()) {
        EmitExtended(scan::kBackTab);
    } else if (int code = LetterKeyScanCode(final)) {
        EmitExtended(code);
    }
}

void KeyDecoder::FinishShiftThree(unsigned char final) {
    const auto parameters = ParseParameters(std::string_view(sequence_).substr(2));
    if (!parameters || parameters->size() > 1) return;
    if (!parameters->empty() && (*parameters)[0] > 2) return;
    if (int code = LetterKeyScanCode(final)) EmitExtended(code);
}

void KeyDecoder::Emit(std::string key) {
    keys_.push_back(std::move(key));
}

void KeyDecoder::EmitExtended(int scanCode) {
    keys_.push_back(key::Extended(scanCode));
}

}  // namespace marchfield
