/*
 * Turns league values into text and back: names into fields without blanks, UTC times, decimals
 * and hex. SplitFields cuts a line at its blanks, so a name has to go through EncodeNameField
 * before it is put into one, and DecodeNameField undoes that and then checks the bytes it got. The
 * parsers report bad input through nullopt or false rather than repairing it. Nothing here keeps
 * state between calls.
 */
#include "league/LeagueText.h"

#include <ctime>

namespace marchfield::league {

namespace {

// The percent sign must be in this set: left as it is, a name holding "%41" would decode to "A".
// Bytes from 0x80 up stay as they are, so UTF-8 letters remain readable in a line.
bool EncodedInName(unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '%' || c == '\'' || c == '"' || c == '\\' || c == '`' ||
           c == '$';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the UTF-8 sequence starting at `at`, or 0 when it is not a well-formed one
// (overlong forms, surrogates and values past U+10FFFF are not).
std::size_t Utf8Sequence(std::string_view text, std::size_t at) {
    // Where char is signed, a byte such as 0xc2 would be negative and miss the ranges below
    // without this cast.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) return 1;
    std::size_t length;
    std::uint32_t value;
    // 0xc0 and 0xc1 could start only overlong forms of two bytes, so they are left out here and
    // the overlong check below needs just lengths 3 and 4.
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
        value = first & 0x1f;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        value = first & 0x0f;
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        value = first & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        // Six bits come from each continuation byte: e2 82 ac gives 0x2, then 0x82, then 0x20ac.
        value = (value << 6) | (byte(at + i) & 0x3f);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000)) return 0;
    // A first byte of 0xf4 can still reach 0x13ffff, so the upper limit needs its own check.
    if (value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
    return length;
}

bool IsLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

bool ValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8Sequence(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// Steps back while the first byte dropped is a continuation byte, so a character cut in half goes
// entirely: 61 c3 a9 cut to 2 bytes leaves 61. The result points into the caller's text.
std::string_view CutUtf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end);
}

std::string EncodeNameField(std::string_view utf8) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string field;
    field.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (EncodedInName(byte)) {
            field += '%';
            field += kDigits[byte >> 4];
            field += kDigits[byte & 0xf];
        } else {
            field += c;
        }
    }
    return field;
}

std::optional<std::string> DecodeNameField(std::string_view field) {
    std::string name;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            name += field[i];
            continue;
        }
        // Both digits must lie inside the field: "%4" has size 2, and 0 + 2 >= 2 refuses it.
        if (i + 2 >= field.size()) return std::nullopt;
        const int high = HexDigit(field[i + 1]);
        const int low = HexDigit(field[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // The limit counts decoded bytes; the field itself may be three times as long.
    if (name.empty() || name.size() > kNameBytesAtMost || !ValidUtf8(name)) return std::nullopt;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Checked after decoding, so "%0A" is refused although EncodeNameField can write it. A
        // blank, 0x20, is allowed.
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    }
    // The C1 controls (U+0080..U+009F) steer terminals as well.
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        // The name is valid UTF-8 by now, so 0xc2 can only be a first byte and this pair is one
        // whole character. U+00A0 passes.
        if (static_cast<unsigned char>(name[i]) == 0xc2 &&
            static_cast<unsigned char>(name[i + 1]) < 0xa0) {
            return std::nullopt;
        }
    }
    return name;
}

std::string UtcTimeText(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    // A character that is no digit gives -1, which the lower bounds below refuse.
    const auto number = [&](std::size_t at, std::size_t length) -> std::int64_t {
        std::int64_t value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const std::int64_t year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const std::int64_t hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int monthDays = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    if (day > monthDays) return std::nullopt;
    // Days since the epoch by the civil calendar.
    const std::int64_t y = month <= 2 ? year - 1 : year;
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    const std::int64_t era = y / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01, y is 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 584388 +
    // 135080 - 719468 is day 0.
    const std::int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

// Eighteen digits fit in 64 bits, so the sum cannot overflow before it is compared with highest.
// Signs and leading zeros are refused, which leaves each number one spelling.
std::optional<std::int64_t> ParseDecimal(std::string_view text, std::int64_t highest) {
    if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > highest) return std::nullopt;
    return value;
}

std::string HexText(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xf];
    }
    return text;
}

// Takes exactly size bytes' worth of digits, in either case. A bad digit midway returns false with
// the earlier bytes already written.
bool ParseHex(std::string_view text, unsigned char* bytes, std::size_t size) {
    if (text.size() != size * 2) return false;
    for (std::size_t i = 0; i < size; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

// Accepts just the spelling HexText writes, so equal bytes have equal text.
bool ParseLowerHex(std::string_view text, unsigned char* bytes, std::size_t size) {
    for (const char c : text) {
        if (c >= 'A' && c <= 'F') return false;
    }
    return ParseHex(text, bytes, size);
}

// The fields point into line, which must outlive them. An empty line, or a blank that is leading,
// trailing or doubled, makes an empty field and refuses the whole line.
std::optional<std::vector<std::string_view>> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = line.find(' ', start);
        // For the last field blank is npos, and substr cuts the oversized length to what is left.
        const std::string_view field = line.substr(start, blank - start);
        if (field.empty()) return std::nullopt;
        fields.push_back(field);
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return fields;
}

// Folds ASCII letters alone, whatever the locale; other bytes must match exactly.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace marchfield::league
