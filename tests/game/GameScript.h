// Scripting the game for tests: the keys a caller types through the opening and the battles, and
// campaigns whose outcomes are known for the fake's default random value (0.5: the Union always
// plays strategy 3).
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "game/Game.h"
#include "support/DoorTest.h"

namespace marchfield::test {

struct Orders {
    std::string food, salaries, ammunition, strategy;
};

// The title's pause and the instructions question (with the three instruction pauses when asked).
// What a caller typed as a test's name: "Typed_", then letters and digits as they are, a point
// as "point", a minus as "minus", anything else as "_"; nothing at all is "Nothing". (A name of
// digits alone would be shown by ctest as the parameter's bytes.)
inline std::string TypedName(const std::string& typed) {
    if (typed.empty()) return "Nothing";
    std::string name = "Typed_";
    for (const char c : typed) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            name += c;
        } else if (c == '.') {
            name += "point";
        } else if (c == '-') {
            name += "minus";
        } else {
            name += '_';
        }
    }
    return name;
}

inline std::string OpeningKeys(const std::string& answer, bool instructionsShown) {
    return "\r" + answer + "\r" + (instructionsShown ? "\r\r\r" : "");
}

inline std::string SpendingKeys(const Orders& orders) {
    return orders.food + "\r" + orders.salaries + "\r" + orders.ammunition + "\r";
}

// One battle fought to its end: the introduction's pause, the three amounts, the strategy and the
// pauses after the casualties and after the outcome.
inline std::string BattleKeys(const Orders& orders) {
    return "\r" + SpendingKeys(orders) + orders.strategy + "\r\r\r";
}

inline std::string CampaignKeys(const std::vector<Orders>& battles) {
    std::string keys;
    for (const Orders& orders : battles) keys += BattleKeys(orders);
    return keys;
}

// The introduction's pause, nothing spent, and the surrender.
inline const std::string kSurrenderKeys = "\r0\r0\r0\r5\r";

// Battles 1 to 14 alternately won and lost.
inline const std::vector<Orders> kWonAndLostInTurn = {
    {"32400", "0", "48600", "0.01"},   {"227640", "75879", "75880", "3"},
    {"344960", "0", "517440", "0.01"}, {"0", "49900", "449100", "3"},
    {"144520", "0", "216780", "0.01"}, {"0", "0", "692200", "3"},
    {"137160", "0", "205740", "0.01"}, {"29510", "0", "265590", "3"},
    {"180400", "0", "270600", "0.01"}, {"200490", "400979", "66830", "0.01"},
    {"238000", "0", "357000", "0.01"}, {"136360", "0", "204540", "3"},
    {"223520", "0", "335280", "0.01"}, {"221556", "0", "377244", "0.01"},
};

// Five battles won, then one lost.
inline const std::vector<Orders> kFiveWinsOneLoss = {
    {"32400", "0", "48600", "0.01"},   {"151760", "0", "227640", "0.01"},
    {"361680", "0", "542520", "0.01"}, {"208520", "0", "312780", "0.01"},
    {"157520", "0", "236280", "0.01"}, {"0", "0", "753200", "3"},
};

// Battles 1 to 8 all won.
inline const std::vector<Orders> kEightWins = {
    {"32400", "0", "48600", "0.01"},   {"151760", "0", "227640", "0.01"},
    {"361680", "0", "542520", "0.01"}, {"208520", "0", "312780", "0.01"},
    {"157520", "0", "236280", "0.01"}, {"301280", "0", "451920", "0.01"},
    {"155600", "0", "233400", "0.01"}, {"133560", "0", "200340", "0.01"},
};

// The caller's stream cut into lines at the door's line end (13, 10, 13).
inline std::vector<std::string> SentLines(const std::string& stream) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = stream.find("\r\n\r", from)) != std::string::npos;
         from = end + 3) {
        lines.push_back(stream.substr(from, end - from));
    }
    if (from < stream.size()) lines.push_back(stream.substr(from));
    return lines;
}

inline int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A door with a caller without colour and a game over it.
class GameTest : public DoorTest {
  protected:
    GameTest() { AsCaller(false); }

    // Plays from the title to the end of the door; the exit status.
    int PlayWithKeys(const std::string& keys) {
        fake.serial.Type(keys);
        return RunToEnd([&] { game.PlayGame(); });
    }

    // Plays the campaign alone, from the game's current state.
    int CampaignWithKeys(const std::string& keys) {
        fake.serial.Type(keys);
        return RunToEnd([&] { game.RunCampaign(); });
    }

    // The battle's record and economy, as the campaign fixes them before the introduction.
    void StartBattle(int row) {
        game.NextRow = static_cast<std::size_t>(row) + 1;
        game.Record = BattleTable[static_cast<std::size_t>(row)];
        game.PrepareEconomy();
    }

    std::vector<std::string> Lines() const { return SentLines(fake.serial.sent); }

    Game game{door};
};

}  // namespace marchfield::test
