// The sysop's key decoder on random keyboard bytes: fed whole, byte by byte or in the pieces the
// input chooses, it gives the same keys; every key is one character or code 0 and a scan code;
// and once the escape time-out has passed nothing is left half-read.
//
// The input's first byte cuts the rest into pieces, whose lengths cycle through
// 1 + (byte >> k & 7).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "linux/seat/KeyDecoder.h"

namespace {

using marchfield::KeyDecoder;

void Require(bool condition) {
    if (!condition) std::abort();
}

void Drain(KeyDecoder& decoder, std::vector<std::string>& keys) {
    for (std::string key = decoder.Next(); !key.empty(); key = decoder.Next()) {
        Require(key.size() == 1 || (key.size() == 2 && key[0] == '\0'));
        keys.push_back(key);
    }
    Require(!decoder.HasKey());
}

// What is left once the time-out has passed: nothing half-read, nothing pending.
void TimeOut(KeyDecoder& decoder, std::vector<std::string>& keys) {
    if (decoder.NeedsMoreBytes()) decoder.EscapeTimedOut();
    Require(!decoder.NeedsMoreBytes());
    Drain(decoder, keys);
    Require(decoder.Next().empty());
}

std::vector<std::string> InPieces(std::string_view bytes, std::uint8_t cuts) {
    KeyDecoder decoder;
    std::vector<std::string> keys;
    for (int shift = 0; !bytes.empty(); shift = (shift + 1) % 6) {
        const std::size_t length = std::min<std::size_t>(bytes.size(), 1 + ((cuts >> shift) & 7));
        decoder.Feed(bytes.substr(0, length));
        bytes.remove_prefix(length);
        Drain(decoder, keys);
    }
    TimeOut(decoder, keys);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    KeyDecoder whole;
    whole.Feed(bytes);
    std::vector<std::string> keys;
    Drain(whole, keys);
    TimeOut(whole, keys);

    KeyDecoder byByte;
    std::vector<std::string> oneAtATime;
    for (char byte : bytes) {
        byByte.Feed(std::string_view(&byte, 1));
        Drain(byByte, oneAtATime);
    }
    TimeOut(byByte, oneAtATime);

    Require(oneAtATime == keys);
    Require(InPieces(bytes, data[0]) == keys);

    // Fed again after a time-out and a reset, the decoder starts afresh.
    whole.Reset();
    whole.Feed(bytes);
    std::vector<std::string> again;
    Drain(whole, again);
    TimeOut(whole, again);
    Require(again == keys);
    return 0;
}
