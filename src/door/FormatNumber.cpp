/*
 * Turns single-precision figures into display text and narrows doubles to single precision, with
 * NumberField adding only blanks around what FormatNumber returns, so both share its special
 * cases.
 */
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "door/Numbers.h"

namespace marchfield {

std::string FormatNumber(float value) {
    if (std::isnan(value)) return "0";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[64];
    if (value == std::floor(value)) {
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
        // Negative zero passes the whole-number test and prints as "-0", so it is turned into "0".
        return text[0] == '-' && text[1] == '0' && text[2] == '\0' ? "0" : text;
    }
    // A fractional figure (only the time left can show one): plain decimals, at most seven
    // significant digits, no exponent.
    int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    // For 12.5 the magnitude is 1, which gives 5 decimals and "12.50000", trimmed below to "12.5".
    int decimals = magnitude >= 6 ? 0 : 6 - magnitude;
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
    std::string result = text;
    // Without a point the zeros belong to the number: "1234570" must not be trimmed.
    if (result.find('.') != std::string::npos) {
        while (result.back() == '0') result.pop_back();
        if (result.back() == '.') result.pop_back();
    }
    return result;
}

std::string NumberField(float value) {
    std::string digits = FormatNumber(value);
    if (digits[0] == '-') return digits + " ";
    return " " + digits + " ";
}

float ToSingle(double value) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (value > kLargest) return std::numeric_limits<float>::infinity();
    if (value < -kLargest) return -std::numeric_limits<float>::infinity();
    // NaN fails both comparisons and reaches this cast.
    return static_cast<float>(value);
}

}  // namespace marchfield
