/*
 * Compares two byte streams and turns their first mismatch into a short readable message.
 * ExpectGolden finds the checked-in file by name, rewrites it first when the environment asks for
 * that, then reads it back and passes both texts to FirstDifference. An empty answer is a pass.
 */
#include "support/Golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace marchfield::test {

namespace {

constexpr std::size_t kAround = 80;

std::string GoldenPath(const std::string& name) {
    return std::string(MARCHFIELD_SOURCE_DIR) + "/tests/game/golden/" + name;
}

}  // namespace

std::string FirstDifference(std::string_view ours, std::string_view golden) {
    const std::size_t common = std::min(ours.size(), golden.size());
    // Only the shared length is walked, so a shorter golden text is never read past its end.
    const auto [at, ignored] = std::mismatch(ours.begin(), ours.begin() + common, golden.begin());
    const std::size_t index = static_cast<std::size_t>(at - ours.begin());
    if (index == common && ours.size() == golden.size()) return "";
    // The excerpt starts 80 bytes before the difference and runs for 160: index 200 shows bytes
    // 120 to 279, index 30 starts at 0.
    const std::size_t from = index < kAround ? 0 : index - kAround;
    return "first difference at byte " + std::to_string(index) + " (ours " +
           std::to_string(ours.size()) + " bytes, golden " + std::to_string(golden.size()) +
           " bytes)\nours:   " +
           ::testing::PrintToString(
               std::string(ours.substr(std::min(from, ours.size()), 2 * kAround))) +
           "\ngolden: " +
           ::testing::PrintToString(
               std::string(golden.substr(std::min(from, golden.size()), 2 * kAround)));
}

void ExpectGolden(const std::string& name, const std::string& stream) {
    const std::string path = GoldenPath(name);
    const char* update = std::getenv("MARCHFIELD_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        // The output closes at the end of this block, before the same path is opened for reading.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << stream;
        ASSERT_TRUE(out.good()) << "cannot write " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no golden stream at " << path;
    const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string difference = FirstDifference(stream, golden);
    EXPECT_TRUE(difference.empty()) << name << ": " << difference;
}

}  // namespace marchfield::test
