// The escape sequences a caller's terminal sends for its cursor, function and editing keys, taken
// off the caller's bytes whole: a CSI (ESC [, parameter and intermediate bytes, a final byte), an
// SS3 (ESC O, a final byte, after the digits some terminals put before it) and ESC followed by
// one byte (intermediates, then a final byte), as well as the Linux console's ESC [ [ A to
// ESC [ [ E and rxvt's shifted keys ending in '$', are each one key that the door has no use for,
// so nothing of it is echoed or kept. Pure: bytes in, keys out, no clock; whoever feeds it decides
// when a begun sequence has waited long enough for its next byte.
#pragma once

#include <cstdint>
#include <string>

namespace marchfield {

class EscapeSequence {
  public:
    // One byte from the caller; the keys it completes are appended to `keys` (none while a
    // sequence is under way, two when a control byte ends a lone ESC).
    void Feed(unsigned char byte, std::string& keys);
    // A sequence has begun and its final byte has not come.
    bool Begun() const { return state_ != State::kNone; }
    // No byte came within the time-out: an ESC alone is the key ESC; a sequence cut short after
    // more than its ESC is dropped as the key it began.
    void TimedOut(std::string& keys);

  private:
    enum class State : std::uint8_t {
        kNone,
        kEscape,         // ESC, nothing after it yet
        kIntermediate,   // ESC and intermediate bytes (0x20-0x2F), waiting for the final byte
        kControlStart,   // ESC [ and nothing after it yet
        kControl,        // ESC [ and parameter or intermediate bytes
        kLinuxFunction,  // ESC [ [: the Linux console's F1 to F5 end in one more byte
        kShiftThree,     // ESC O and any digits
    };
    State state_ = State::kNone;
};

}  // namespace marchfield
