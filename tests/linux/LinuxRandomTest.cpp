#include <gtest/gtest.h>

#include <set>

#include "linux/LinuxRandom.h"

namespace marchfield::test {
namespace {

TEST(LinuxRandom, OneValueInTheUnitRangeForTheWholeRun) {
    std::set<float> values;
    for (int run = 0; run < 8; ++run) {
        LinuxRandom source;
        const float value = source.Current();
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
        EXPECT_EQ(source.Current(), value);  // asking again draws nothing new
        values.insert(value);
    }
    // Eight runs drawing 24 random bits each all coming out alike would be a fixed value.
    EXPECT_GT(values.size(), 1u);
}

}  // namespace
}  // namespace marchfield::test
