#include <cmath>

#include "game/Game.h"

namespace marchfield {

void Game::ShowStrategyTable() {
    BlankLine(48);
    ColouredLine(&Door::WHITE, "  DEFENSIVE                OFFENSIVE");
    ColouredLine(&Door::BLUE, "  ---------                ---------");
    ColouredLine(&Door::GREEN, "1) Artillery Attack      1) Artillery Attack");
    ColouredLine(&Door::YELLOW, "2) Fortif Vs Frontal     2) Frontal Attack");
    ColouredLine(&Door::MAGENTA, "3) Fortif Vs Flanking    3) Flanking Maneuvers");
    ColouredLine(&Door::CYAN, "4) Falling Back          4) Encirclement");
    BlankLine(43);
    ColouredLine(&Door::YELLOW, "              5) Surrender");
    BlankLine(43);
}

// Any number less than 3 away from 3 is a strategy, fractions included; only the number enters
// the formulas, so it means the same in either column. A number too large for single precision
// becomes an infinity and is simply rejected.
StrategyOutcome Game::AskStrategy() {
    for (;;) {
        ShowStrategyTable();
        Ask(&Door::WHITE, "What's Your strategy General ? ");
        Strategy = ToSingle(NumericValue(door.Reply));
        if (Strategy == 5) return StrategyOutcome::kSurrender;
        float distance = Strategy + (-3.0f);
        distance = std::fabs(distance);
        if (distance < 3) return StrategyOutcome::kChosen;
        ClearScreens();
        BlankLine(42);
        ColouredLine(&Door::RED, "Some General !  Try To Read Next Time.");
        BlankLine(42);
    }
}

// The random source is only ever asked for its current value, so the Union plays the same
// strategy in every battle of a run.
float Game::UnionStrategyFigure() const {
    float r = door.platform.random().Current();
    float s = r * 4;
    s = s + 1;
    return std::floor(s);
}

// The historical casualties, cut the more the two strategies differ: 0.6 of them for the same
// strategy down to 0.45 for a difference of three.
float Game::FirstEstimate() const {
    float u = UnionStrategy - Strategy;
    u = std::fabs(u);
    u = u * 2;
    u = u + 2;
    u = 1 / u;
    u = u + 1;
    u = u * Record.ConfHistCasualties;
    u = u * 2;
    return u / 5;
}

// Low morale and scarce ammunition make the casualties grow.
float Game::MoraleAndAmmunition(float firstEstimate) const {
    float m = 1 / Morale;
    m = m + 1;
    float shot = Ammunition + 1;
    float a = SpendingNorm / shot;
    a = a + 1.28f;
    float x = m * a;
    x = x * firstEstimate;
    x = x + 0.5f;
    return std::floor(x);
}

// The more the Confederacy loses, the less the Union does.
float Game::CasualtiesUnion() const {
    float x = CasualtiesConf * 20;
    x = Record.UnionHistCasualties / x;
    x = x * Record.ConfHistCasualties;
    return x * 17;
}

float Game::DesertionsUnion() const {
    return Morale * 5;
}

// Equal losses lose; an overrun army always loses.
bool Game::BattleWon() const {
    if (Overrun != 0) return false;
    float lossesConf = CasualtiesConf + DesertionsConf;
    float lossesUnion = CasualtiesUnion() + DesertionsUnion();
    return lossesConf < lossesUnion;
}

void Game::ResolveBattle() {
    ClearScreens();
    BlankLine(42);
    ColouredLine(&Door::WHITE, "            Confederacy    Union");
    ColouredLine(&Door::BLUE, "            ===========    =====");

    UnionStrategy = UnionStrategyFigure();
    CasualtiesConf = FirstEstimate();
    CasualtiesConf = MoraleAndAmmunition(CasualtiesConf);

    // An army whose losses reach the men it has is overrun (equality included).
    float deserters = 100 / Morale;
    float losses = deserters + CasualtiesConf;
    if (losses < AvailableConf()) {
        DesertionsConf = 100 / Morale;
    } else {
        float men = AvailableConf() * 13;
        men = men / 20;
        CasualtiesConf = std::floor(men);
        float fled = CasualtiesConf * 7;
        DesertionsConf = fled / 13;
        Overrun = 1;
    }

    float unionShown = CasualtiesUnion() + 0.5f;
    ColouredLine(&Door::RED, "CASUALTIES      " + FormatNumber(CasualtiesConf) + "       " +
                                 FormatNumber(std::floor(unionShown)));
    float unionDeserters = Morale * 5;
    ColouredLine(&Door::YELLOW, "DESERTIONS      " + FormatNumber(std::floor(DesertionsConf)) +
                                    "         " + FormatNumber(std::floor(unionDeserters)));
    BlankLine(47);

    float beyondHistory = CasualtiesConf - Record.ConfHistCasualties;
    if (beyondHistory >= 0) {
        float percent = CasualtiesConf - Record.ConfHistCasualties;
        percent = percent / Record.ConfHistCasualties;
        percent = percent * 100;
        percent = percent + 0.5f;
        ColouredLine(&Door::MAGENTA,
                     "YOUR CASUALTIES WERE " + FormatNumber(std::floor(percent)) + " % MORE THAN");
    } else {
        float percent = Record.ConfHistCasualties - CasualtiesConf;
        percent = percent / Record.ConfHistCasualties;
        percent = percent * 100;
        percent = percent + 0.5f;
        ColouredLine(&Door::GREEN,
                     "YOUR CASUALTIES WERE " + FormatNumber(std::floor(percent)) + " % LESS THAN");
    }
    ColouredLine(&Door::CYAN, "THE ACTUAL CASUALTIES AT");
    TitleOnly = 1;
    ShowBattle();

    if (BattleWon()) {
        ColouredLine(&Door::GREEN, "      YOU WIN !");
        BattlesWon = BattlesWon + 1;
        door.Outcome.battlesWon = static_cast<int>(BattlesWon);
    } else {
        ColouredLine(&Door::RED, "      YOU LOSE  ");
        BattlesLost = BattlesLost + 1;
        door.Outcome.battlesLost = static_cast<int>(BattlesLost);
    }
    ShowBattle();
}

}  // namespace marchfield
