/*
 * Turns each byte into printable ASCII, escaping whatever a terminal or log could act on.
 */
#include "platform/AsText.h"

namespace marchfield {

std::string AsText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, 0xe9 would be negative and index before kDigits; unsigned, it
        // gives \xe9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            text += "\\x";
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0xf];
        }
    }
    return text;
}

}  // namespace marchfield
