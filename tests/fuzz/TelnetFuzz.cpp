// Random caller bytes through the telnet decoder. Whatever a client sends, in whatever pieces:
// the keys and answers are the same as for the whole input at once, every input byte gives at
// most one key, every answer is one well-formed three-byte option reply, and a decoded stream
// never answers at all.
//
// The input's first byte picks the start (bit 0: the door listened and made its offer, else the
// socket was handed over; bit 1: a decoded stream) and the read size (bits 2-7, 1 to 64 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "linux/line/Telnet.h"

namespace {

using marchfield::TelnetFilter;
using marchfield::TelnetMode;

TelnetFilter Start(std::uint8_t how) {
    const TelnetMode mode = (how & 2) != 0 ? TelnetMode::kDecoded : TelnetMode::kRaw;
    TelnetFilter filter(mode, (how & 1) == 0);
    filter.Offer();
    return filter;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t how = data[0];
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t readSize = 1 + (how >> 2);

    TelnetFilter whole = Start(how);
    std::string keys, replies;
    whole.Decode(stream, keys, replies);

    TelnetFilter pieces = Start(how);
    std::string pieceKeys, pieceReplies;
    for (std::size_t from = 0; from < stream.size(); from += readSize) {
        pieces.Decode(stream.substr(from, readSize), pieceKeys, pieceReplies);
    }
    Check(keys == pieceKeys);
    Check(replies == pieceReplies);
    Check(keys.size() <= stream.size());

    if ((how & 2) != 0) Check(replies.empty());
    Check(replies.size() % 3 == 0);
    for (std::size_t at = 0; at < replies.size(); at += 3) {
        const auto verb = static_cast<unsigned char>(replies[at + 1]);
        Check(static_cast<unsigned char>(replies[at]) == 255);
        Check(verb >= 251 && verb <= 254);
    }
    return 0;
}
