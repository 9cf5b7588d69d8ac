#include <cstdlib>
#include <string>

#include "door/Numbers.h"

namespace marchfield {

namespace {
bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

std::size_t SkipDigits(const std::string& text, std::size_t at) {
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at;
}
}  // namespace

// The grammar is checked here, so strtod only ever sees a plain decimal number: no "nan", "inf" or
// hexadecimal form can get through, and a number beyond the range of a double comes back as an
// infinity of its sign.
double NumericValue(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const std::size_t start = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t integerEnd = SkipDigits(text, at);
    bool hasDigits = integerEnd > at;
    at = integerEnd;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fractionEnd = SkipDigits(text, at + 1);
        hasDigits = hasDigits || fractionEnd > at + 1;
        at = fractionEnd;
    }
    if (!hasDigits) return 0;
    if (at < text.size() &&
        (text[at] == 'e' || text[at] == 'E' || text[at] == 'd' || text[at] == 'D')) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        const std::size_t exponentEnd = SkipDigits(text, exponent);
        if (exponentEnd > exponent) at = exponentEnd;
    }
    std::string number = text.substr(start, at - start);
    for (char& ch : number) {
        if (ch == 'd' || ch == 'D') ch = 'e';
    }
    return std::strtod(number.c_str(), nullptr);
}

}  // namespace marchfield
