/*
 * Checks the introduction of a battle, in full and as a title only, and the pause that ends it.
 * ShowBattle picks its text from the record's BattleNumber and its form from TitleOnly, then waits
 * for a line end and clears the screen. Each test queues that line end first and compares what was
 * sent.
 */
#include <gtest/gtest.h>

#include "game/GameScript.h"

namespace marchfield::test {
namespace {

const std::string kPrompt = "Press [ENTER] To Continue.....";

using HistoriesTest = GameTest;

// Name, blank line, history, blank lines, one more blank line: the lines between the name and
// the prompt for each of the fourteen battles.
TEST_F(HistoriesTest, FullFormOfEveryBattle) {
    // The three lines not counted here are the name, the prompt and the form feed. Bull Run has
    // one blank line, three of history, three blank and one more: 8, so 11 lines in all.
    const std::vector<std::size_t> between = {8, 6, 8, 7, 7, 7, 6, 7, 7, 7, 7, 7, 6, 7};
    for (int row = 0; row < kBattleCount; ++row) {
        fake.serial.sent.clear();
        game.Record = BattleTable[static_cast<std::size_t>(row)];
        game.TitleOnly = 0;
        fake.serial.Type("\r");
        EXPECT_EQ(RunToEnd([&] { game.ShowBattle(); }), -1);
        const std::vector<std::string> lines = Lines();
        // The size is asserted before the lines are indexed from the end.
        ASSERT_EQ(lines.size(), between[static_cast<std::size_t>(row)] + 3) << "battle " << row + 1;
        EXPECT_EQ(lines[lines.size() - 2], kPrompt);
        EXPECT_EQ(lines.back(), "\f");
        EXPECT_EQ(lines[lines.size() - 3], std::string(42, ' '));
    }
}

TEST_F(HistoriesTest, BullRunInFull) {
    StartBattle(0);
    fake.serial.Type("\r");
    EXPECT_EQ(RunToEnd([&] { game.ShowBattle(); }), -1);
    const std::vector<std::string> expected = {
        "THE BATTLE OF BULL RUN",
        std::string(58, ' '),
        "July 21,1861   Gen. Beauregard Commanding The South Met The",
        "Union Forces With Gen. Mc Dowell In A Premature Battle At Bull Run.",
        "Gen. Jackson Helped Push Back The Union Attack.",
        std::string(50, ' '),
        std::string(50, ' '),
        std::string(50, ' '),
        std::string(42, ' '),
        kPrompt,
        "\f",
    };
    EXPECT_EQ(Lines(), expected);
}

// Whatever is typed at the pause is echoed and goes no further.
TEST_F(HistoriesTest, TitleOnlyAndNumbersOutsideTheTable) {
    // 0 and 15 lie outside the table and get the fourteenth battle's name. The number is set
    // straight into the record, because StartBattle could not load such a row.
    const std::vector<std::pair<float, std::string>> cases = {{2, "THE BATTLE OF SHILOH"},
                                                              {14, "THE BATTLE OF ATLANTA"},
                                                              {0, "THE BATTLE OF ATLANTA"},
                                                              {15, "THE BATTLE OF ATLANTA"}};
    for (const auto& [number, name] : cases) {
        fake.serial.sent.clear();
        game.Record.BattleNumber = number;
        game.TitleOnly = 1;
        fake.serial.Type("5\r");
        EXPECT_EQ(RunToEnd([&] { game.ShowBattle(); }), -1);
        const std::vector<std::string> expected = {name, std::string(42, ' '), kPrompt + "5", "\f"};
        EXPECT_EQ(Lines(), expected) << number;
    }
}

TEST_F(HistoriesTest, PauseInColour) {
    // Replaces the caller without colour that the fixture set up. The prompt's words are then
    // bright yellow, the brackets red and ENTER white, all on black.
    AsCaller(true);
    fake.serial.Type("\r");
    EXPECT_EQ(RunToEnd([&] { game.PressEnterPause(); }), -1);
    EXPECT_EQ(fake.serial.sent,
              "\x1b[1;33;40mPress \x1b[1;31;40m[\x1b[1;37;40mENTER\x1b[1;31;40m]\x1b[1;33;40m To "
              "Continue.....\r\n\r\f\r\n\r");
}

}  // namespace
}  // namespace marchfield::test
