// The door's numbers as text and back: every figure the caller sees is written here, and every
// number the door reads (a reply, a drop-file line) is read here.
#pragma once

#include <string>

namespace marchfield {

// A number's decimal text without a leading blank.
std::string FormatNumber(float value);

// A number as a field: a blank (a minus sign when negative), the digits, and one blank.
std::string NumberField(float value);

// A double in single precision; a value beyond the single-precision range becomes an infinity of
// its sign instead of undefined behaviour.
float ToSingle(double value);

// The numeric value of a text: the decimal number at its start (leading blanks, an optional sign,
// digits, an optional point and fraction, an optional exponent), 0 when there is none.
double NumericValue(const std::string& text);

}  // namespace marchfield
