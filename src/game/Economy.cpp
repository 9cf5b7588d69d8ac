#include <cmath>

#include "game/Game.h"

namespace marchfield {

void Game::PrepareEconomy() {
    InflationConf = InflationConfFigure();
    InflationUnion = InflationUnionFigure();
    MoneyConf = MoneyConfFigure();
    MoneyUnion = MoneyUnionFigure();
    SpendingNorm = SpendingNormFigure();
}

// Every defeat raises the Confederate inflation by two points and every victory lowers it.
float Game::InflationConfFigure() const {
    float points = BattlesLost - BattlesWon;
    points = points * 2;
    return points + 10;
}

float Game::InflationUnionFigure() const {
    float points = BattlesWon - BattlesLost;
    points = points * 2;
    return points + 10;
}

float Game::MoneyConfFigure() const {
    float a = 100 - InflationConf;
    float b = RevenueBase - SumSpent;
    float base = RevenueBase + 1;
    b = b / base;
    b = b + 1;
    float c = a * b;
    c = c * Record.ConfStrength;
    c = c / 2000;
    c = c + 0.5f;
    return std::floor(c) * 100;
}

// No running total enters the Union's money.
float Game::MoneyUnionFigure() const {
    float c = 100 - InflationUnion;
    c = c * Record.UnionStrength;
    c = c / 2000;
    c = c + 0.5f;
    return std::floor(c) * 100;
}

float Game::SpendingNormFigure() const {
    float norm = Record.ConfStrength * 5;
    return norm / 6;
}

void Game::ShowForces() {
    ColouredLine(&Door::WHITE, "        Confederacy      Union");
    ColouredLine(&Door::BLUE, "        ===========      =====");
    BlankLine(42);
    ColouredLine(&Door::MAGENTA, "Men        " + FormatNumber(std::floor(AvailableConf())) +
                                     "         " + FormatNumber(std::floor(AvailableUnion())));
    ColouredLine(&Door::GREEN,
                 "Money     $" + FormatNumber(MoneyConf) + "        $" + FormatNumber(MoneyUnion));
    // The Confederate inflation is shown fifteen points above the one its money is figured with.
    ColouredLine(&Door::YELLOW, "Inflation  " + FormatNumber(InflationConf + 15) + "%           " +
                                    FormatNumber(InflationUnion) + "%");
    BlankLine(58);
    ColouredLine(&Door::WHITE, "Apportion Your Money Among Food, Salaries & Ammunition");
    BlankLine(58);
}

// The sign is tested on the number as read, before it is narrowed to single precision: a tiny
// negative amount still goes to jail. A number too large for single precision becomes an infinity
// of its sign, so it meets the ordinary checks (jail, or more than the money) instead of an error.
SpendingOutcome Game::AskSpending() {
    for (;;) {
        Ask(&Door::GREEN, "How Much Do You Wish To Spend For Food  ");
        double amount = NumericValue(door.Reply);
        if (amount < 0) {
            GoToJail();
            return SpendingOutcome::kJail;
        }
        Food = ToSingle(amount);

        Ask(&Door::WHITE, "How Much Do You Wish To Spend For Your Men's Salaries  ");
        amount = NumericValue(door.Reply);
        if (amount < 0) {
            GoToJail();
            return SpendingOutcome::kJail;
        }
        Salaries = ToSingle(amount);

        Ask(&Door::MAGENTA, "How Much Do You Wish To Spend For Ammunition  ");
        amount = NumericValue(door.Reply);
        if (amount < 0) {
            GoToJail();
            return SpendingOutcome::kJail;
        }
        Ammunition = ToSingle(amount);

        float total = Food + Salaries;
        total = total + Ammunition;
        if (total > MoneyConf) {
            ClearScreens();
            ColouredLine(&Door::RED, "Think Again ! You Don't have that much !");
            BlankLine(40);
            continue;
        }
        return SpendingOutcome::kAccepted;
    }
}

// The jail follows the question just answered, on the same screen.
void Game::GoToJail() {
    BlankLine(42);
    BlankLine(42);
    ColouredLine(&Door::RED, "GO TO JAIL");
    ColouredLine(&Door::RED, "GO DIRECTLY TO JAIL");
    ColouredLine(&Door::RED, "DO NOT PASS GO");
    ColouredLine(&Door::RED, "DO NOT COLLECT $200");
    BlankLine(42);
    BlankLine(42);
}

// Food counts twice as much as pay; ammunition does not enter morale at all.
float Game::MoraleFigure() const {
    float a = Food * Food;
    a = a * 2;
    float b = Salaries * Salaries;
    float c = a + b;
    float d = SpendingNorm * SpendingNorm;
    float morale = c / d;
    return morale + 1;
}

void Game::ShowMorale() {
    Morale = MoraleFigure();
    ClearScreens();
    if (Morale >= 10) {
        BlankLine(40);
        ColouredLine(&Door::WHITE, "MORALE IS HIGH");
        BlankLine(40);
    } else if (Morale >= 5) {
        BlankLine(39);
        ColouredLine(&Door::MAGENTA, "MORALE IS FAIR");
        BlankLine(39);
    } else {
        BlankLine(34);
        ColouredLine(&Door::RED, "MORALE IS POOR");
        BlankLine(39);
    }
}

void Game::ShowPosture() {
    if (Record.Posture == 3) {
        BlankLine(39);
        ColouredLine(&Door::CYAN, "YOU ARE ON THE OFFENSIVE");
        BlankLine(39);
    } else if (Record.Posture == 1) {
        BlankLine(39);
        ColouredLine(&Door::BLUE, "YOU ARE ON THE DEFENSIVE");
        BlankLine(39);
    } else {
        ColouredLine(&Door::YELLOW, "BOTH SIDES ARE ON THE OFFENSIVE");
    }
}

}  // namespace marchfield
