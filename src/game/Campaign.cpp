#include "game/Game.h"

namespace marchfield {

namespace {
constexpr int kIntroductionSpaces = 47;
}

void Game::RunCampaign() {
    for (;;) {
        Record = BattleTable[NextRow];
        ++NextRow;
        // The battle's money is fixed once: a caller sent to jail meets the same figures again.
        PrepareEconomy();
        TitleOnly = 0;
        do {
            Overrun = 0;
            for (int i = 0; i < 4; ++i) BlankLine(kIntroductionSpaces);
            ShowBattle();
            ShowForces();
        } while (AskSpending() == SpendingOutcome::kJail);
        ShowMorale();
        ShowPosture();
        if (AskStrategy() == StrategyOutcome::kSurrender) ConfederacySurrenders();
        ResolveBattle();
        // The eighth victory ends the war before that battle joins the totals.
        if (BattlesWon == 8) UnionSurrenders();
        UpdateTotals();
        // The last row is battle 14, so the walk never runs past the table.
        if (Record.BattleNumber == 14 || NextRow == BattleTable.size()) WarSummary();
    }
}

void Game::UpdateTotals() {
    float lossesConf = SumLossesConf + CasualtiesConf;
    SumLossesConf = lossesConf + DesertionsConf;

    float lossesUnion = CasualtiesUnion() + DesertionsUnion();
    SumLossesUnion = lossesUnion + SumLossesUnion;

    SumHistCasConf = SumHistCasConf + Record.ConfHistCasualties;
    SumHistCasUnion = SumHistCasUnion + Record.UnionHistCasualties;

    float spent = SumSpent + Ammunition;
    spent = spent + Salaries;
    SumSpent = spent + Food;

    // With the losses just added: from the second battle on the base is negative and large.
    float revenue = 100 - SumLossesConf;
    revenue = revenue * Record.ConfStrength;
    revenue = revenue / 20;
    RevenueBase = revenue + RevenueBase;

    SumMenConf = SumMenConf + Record.ConfStrength;
    SumMenUnion = SumMenUnion + Record.UnionStrength;
}

// The battle's strength, scaled up while a side has lost fewer men than history did and down once
// it has lost more.
float Game::AvailableConf() const {
    float men = SumHistCasConf - SumLossesConf;
    float fought = SumMenConf + 1;
    men = men / fought;
    men = men + 1;
    return men * Record.ConfStrength;
}

float Game::AvailableUnion() const {
    float men = SumHistCasUnion - SumLossesUnion;
    float fought = SumMenUnion + 1;
    men = men / fought;
    men = men + 1;
    return men * Record.UnionStrength;
}

}  // namespace marchfield
