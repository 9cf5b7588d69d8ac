#include "terminal/EscapeSequence.h"

namespace marchfield {

namespace {

constexpr unsigned char kEscape = 27;

// Only the printable bytes 0x20 to 0x7E can be part of a sequence: a control byte, DEL or an
// eight-bit byte breaks off whatever has begun and is a key of its own (ESC Enter is an ESC and
// an Enter, ESC DEL an ESC and an erase).
bool InSequence(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x7E;
}
bool Intermediate(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
bool Parameter(unsigned char byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
bool ControlFinal(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

}  // namespace

void EscapeSequence::Feed(unsigned char byte, std::string& keys) {
    if (state_ != State::kNone && !InSequence(byte)) {
        // A broken sequence is dropped; a lone ESC before it stays the key it always was.
        if (state_ == State::kEscape) keys += static_cast<char>(kEscape);
        state_ = State::kNone;
    }
    switch (state_) {
        case State::kNone:
            if (byte == kEscape) {
                state_ = State::kEscape;
            } else {
                keys += static_cast<char>(byte);
            }
            return;
        case State::kEscape:
            if (byte == '[') {
                state_ = State::kControlStart;
            } else if (byte == 'O') {
                state_ = State::kShiftThree;
            } else if (Intermediate(byte)) {
                state_ = State::kIntermediate;
            } else {
                state_ = State::kNone;  // ESC and one byte: Alt with a key
            }
            return;
        case State::kIntermediate:
            if (!Intermediate(byte)) state_ = State::kNone;
            return;
        case State::kControlStart:
            if (byte == '[') {
                state_ = State::kLinuxFunction;
                return;
            }
            state_ = State::kControl;
            [[fallthrough]];
        case State::kControl:
            if (ControlFinal(byte) || byte == '$') state_ = State::kNone;
            return;
        case State::kLinuxFunction:
            state_ = State::kNone;
            return;
        case State::kShiftThree:
            // Old xterms put the modifier before an SS3 key's final byte (ESC O 2 P).
            if (!Parameter(byte)) state_ = State::kNone;
            return;
    }
}

void EscapeSequence::TimedOut(std::string& keys) {
    if (state_ == State::kEscape) keys += static_cast<char>(kEscape);
    state_ = State::kNone;
}

}  // namespace marchfield
