/*
 * Pins how numbers become text, from bare digits to a field with its blanks, and how a double is
 * narrowed to the float they start from.
 */
#include <gtest/gtest.h>

#include <limits>

#include "door/Numbers.h"

namespace marchfield::test {
namespace {

// Negative zero must lose its sign, and 9999999 uses all seven digits without an exponent.
TEST(FormatNumberTest, WholeNumbersArePlainDigits) {
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0"},  {5.0f, "5"},       {-2.0f, "-2"},           {1967.0f, "1967"},
        {-0.0f, "0"}, {1000.0f, "1000"}, {9999999.0f, "9999999"}, {-12.0f, "-12"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(FormatNumber(value), text) << value;
}

// One third stops at seven digits, 0.3333333, while 0.25 gets no zeros added.
TEST(FormatNumberTest, FractionsArePlainDecimalsOfAtMostSevenSignificantDigits) {
    const std::pair<float, const char*> cases[] = {
        {29.5f, "29.5"},         {0.25f, "0.25"},     {-1.5f, "-1.5"}, {1.0f / 3.0f, "0.3333333"},
        {123.4567f, "123.4567"}, {0.0001f, "0.0001"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(FormatNumber(value), text) << value;
}

// A positive number has a blank where the minus would stand.
TEST(FormatNumberTest, NumberFieldsCarryTheirBlanks) {
    EXPECT_EQ(NumberField(45.0f), " 45 ");
    EXPECT_EQ(NumberField(-3.0f), "-3 ");
    EXPECT_EQ(NumberField(29.5f), " 29.5 ");
}

// 1e300 is far beyond the largest float, about 3.4e38.
TEST(FormatNumberTest, SinglePrecisionConversionSaturatesToInfinity) {
    EXPECT_EQ(ToSingle(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(ToSingle(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(ToSingle(2.5), 2.5f);
}

}  // namespace
}  // namespace marchfield::test
