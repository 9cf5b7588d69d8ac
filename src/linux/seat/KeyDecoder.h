// Turns the bytes a terminal's keyboard sends into the door's keys. It knows what xterm, the Linux
// console and VT220-style terminals send for the function, cursor and editing keys, and gives
// them as the PC does: code 0 followed by the key's scan code. Pure: bytes in, keys out, no clock;
// whoever feeds it decides when an incomplete sequence has waited long enough.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace marchfield {

class KeyDecoder {
  public:
    void Feed(std::string_view bytes);
    // The next complete key, or the empty text when none is ready.
    std::string Next();
    bool HasKey() const { return !keys_.empty(); }
    // An escape sequence has begun and is not complete yet.
    bool NeedsMoreBytes() const { return !sequence_.empty(); }
    // The escape time-out has passed: what has begun is taken as a lone ESC.
    void EscapeTimedOut();
    void Reset();

  private:
    void FeedByte(unsigned char byte);
    void FeedSequenceByte(unsigned char byte);
    void FinishControlSequence(unsigned char final);
    void FinishShiftThree(unsigned char final);
    void Emit(std::string key);
    void EmitExtended(int scanCode);

    std::deque<std::string> keys_;
    // The escape sequence read so far, ESC included; empty when none has begun.
    std::string sequence_;
};

}  // namespace marchfield
