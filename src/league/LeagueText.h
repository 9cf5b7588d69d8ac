// The league's small texts: names carried in a line as one field, UTC times, decimal numbers
// and hexadecimal keys, each written one way and read back strictly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marchfield::league {

// Names a line carries are at most this many bytes of UTF-8 once decoded.
inline constexpr std::size_t kNameBytesAtMost = 255;

// A name as one field: every byte that could end the field or the line, or steer a shell
// (blanks, controls, '%', quotes, '\\', '`', '$'), becomes %XX; UTF-8 stays as it is.
std::string EncodeNameField(std::string_view utf8);
// nullopt unless the field decodes to 1 to kNameBytesAtMost bytes of valid UTF-8 holding no
// control character.
std::optional<std::string> DecodeNameField(std::string_view field);

bool ValidUtf8(std::string_view text);
// The longest start of `text` of at most `bytes` bytes that ends on a character boundary.
std::string_view CutUtf8(std::string_view text, std::size_t bytes);

// "2026-12-31T00:48:34Z"; the parse takes only that form, a real date and time.
std::string UtcTimeText(std::int64_t seconds);
std::optional<std::int64_t> ParseUtcTime(std::string_view text);

// A decimal number without sign or leading zeros, at most `highest`.
std::optional<std::int64_t> ParseDecimal(std::string_view text, std::int64_t highest);

std::string HexText(const unsigned char* bytes, std::size_t size);
bool ParseHex(std::string_view text, unsigned char* bytes, std::size_t size);
// Lower case only: the one spelling of the keys and signatures inside packets.
bool ParseLowerHex(std::string_view text, unsigned char* bytes, std::size_t size);

// The fields of a line split at single blanks (an empty field, from two blanks or a blank at
// either end, fails the split).
std::optional<std::vector<std::string_view>> SplitFields(std::string_view line);

bool SameLetters(std::string_view a, std::string_view b);  // ASCII letters without case

}  // namespace marchfield::league
