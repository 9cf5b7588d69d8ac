// The battle game: the opening, fourteen battles and the end of the war. The game keeps its own
// state here and reaches the door only for the caller's I/O (lines, colour pieces, replies, names)
// and the random source. Every figure is single precision and every formula is a small function
// whose steps round one by one in the order the game's rules give them.
#pragma once

#include <cstddef>
#include <string>

#include "door/Door.h"
#include "door/Numbers.h"
#include "game/BattleTable.h"

namespace marchfield {

enum class SpendingOutcome { kAccepted, kJail };
enum class StrategyOutcome { kChosen, kSurrender };

class Game {
  public:
    explicit Game(Door& door) : door(door) {}

    // ---- Opening: the title, the instructions question and screens, then the campaign.
    [[noreturn]] void PlayGame();
    void ShowTitle();
    // True when the caller wants the instructions.
    bool AskInstructions();
    void ShowInstructions();

    // ---- Campaign: the battles in table order until the war ends.
    [[noreturn]] void RunCampaign();
    void UpdateTotals();
    float AvailableConf() const;
    float AvailableUnion() const;

    // ---- Economy: inflation, money, spending, morale and posture.
    void PrepareEconomy();
    void ShowForces();
    SpendingOutcome AskSpending();
    void GoToJail();
    void ShowMorale();
    void ShowPosture();
    float InflationConfFigure() const;
    float InflationUnionFigure() const;
    float MoneyConfFigure() const;
    float MoneyUnionFigure() const;
    float SpendingNormFigure() const;
    float MoraleFigure() const;

    // ---- Battle: the strategy question and the battle's result.
    StrategyOutcome AskStrategy();
    void ShowStrategyTable();
    void ResolveBattle();
    float UnionStrategyFigure() const;
    float FirstEstimate() const;
    float MoraleAndAmmunition(float firstEstimate) const;
    float CasualtiesUnion() const;
    float DesertionsUnion() const;
    bool BattleWon() const;

    // ---- Histories: the battle's name (and history) and the pause that ends every screen.
    void ShowBattle();
    void PressEnterPause();

    // ---- End of war: every way out ends the door.
    [[noreturn]] void ConfederacySurrenders();
    [[noreturn]] void UnionSurrenders();
    [[noreturn]] void WarSummary();

    // ---- Lines: every text goes through the door's OutputLine and SendLine.
    void Line(const std::string& text);
    void BlankLine(int spaces);
    void ClearScreens();
    void Piece(Routine colour, const std::string& text);
    void ColouredLine(Routine colour, const std::string& text);
    // The prompt as one coloured piece, then the reply typed behind it.
    void Ask(Routine colour, const std::string& prompt);

    Door& door;

    // Campaign state.
    float BattlesWon = 0;
    float BattlesLost = 0;
    float SumHistCasConf = 0;
    float SumHistCasUnion = 0;
    float SumLossesConf = 0;
    float SumLossesUnion = 0;
    float SumSpent = 0;
    float SumMenConf = 0;
    float SumMenUnion = 0;
    float RevenueBase = 0;
    float Overrun = 0;
    // The table is walked once, row by row; the next row to take.
    std::size_t NextRow = 0;
    BattleRecord Record;
    float TitleOnly = 0;

    // The battle's economy.
    float InflationConf = 0;
    float InflationUnion = 0;
    float MoneyConf = 0;
    float MoneyUnion = 0;
    float SpendingNorm = 0;
    float Food = 0;
    float Salaries = 0;
    float Ammunition = 0;
    float Morale = 0;

    // The battle.
    float Strategy = 0;
    float UnionStrategy = 0;
    float CasualtiesConf = 0;
    float DesertionsConf = 0;
};

}  // namespace marchfield
