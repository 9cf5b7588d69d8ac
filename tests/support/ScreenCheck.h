// Checks shared by the renderer's tests: whether a terminal (played back by VtScreen or captured
// from tmux) shows exactly what the screen model holds, and a seeded source of every console
// operation the door uses.
#pragma once

#include <gtest/gtest.h>

#include <random>

#include "platform/ScreenModel.h"
#include "support/VtScreen.h"

namespace marchfield::test {

// The terminal colour number (ANSI order, 8-15 bright) of each PC colour.
inline constexpr int kPcColourOnTerminal[16] = {0, 4,  2,  6,  1, 5,  3,  7,
                                                8, 12, 10, 14, 9, 13, 11, 15};

// The terminal shows the model's glyphs in the model's colours (blink included) in the part of
// the console that fits, plain blanks in the terminal's own colours around it, and nothing it
// took as an unknown control. The cursor is checked unless `withCursor` is false (a capture from
// tmux has none): where the model has it, hidden when that is off the terminal.
// The failure names the first cell that differs.
::testing::AssertionResult ShowsModel(const ScreenModel& model, const VtScreen& vt,
                                      bool withCursor = true);

// Every console operation the door uses, chosen at random from a seed.
class RandomConsole {
  public:
    explicit RandomConsole(unsigned seed) : random_(seed) {}

    int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random_); }
    // One operation: text of any bytes, line ends (now and then many at once), colours, a scroll
    // area, clears, the cursor.
    void Step(ScreenModel& model);

  private:
    std::mt19937 random_;
};

}  // namespace marchfield::test
