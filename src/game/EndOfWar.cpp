/*
 * Announces which side gives up, then prints the score, tells the door how the run ended and
 * leaves through it. The announcements do not pass on who surrendered: the winner comes from
 * Strategy and the two battle counts alone.
 */
#include "game/Game.h"

namespace marchfield {

void Game::ConfederacySurrenders() {
    BlankLine(34);
    ColouredLine(&Door::RED, "THE CONFEDERACY HAS SURRENDERED");
    WarSummary();
}

void Game::UnionSurrenders() {
    BlankLine(34);
    ColouredLine(&Door::CYAN, "THE UNION HAS SURRENDERED");
    WarSummary();
}

// A surrender always gives the Union the war, and so does a tie.
void Game::WarSummary() {
    BlankLine(50);
    ColouredLine(&Door::GREEN, "YOU HAVE WON " + FormatNumber(BattlesWon) + " BATTLES AND LOST " +
                                   FormatNumber(BattlesLost) + " BATTLES.");
    const bool unionWon = Strategy == 5 || BattlesWon <= BattlesLost;
    // Strategy 5 is tested first, so a surrender at 6 won and 2 lost is noted as kSurrendered;
    // without it, 7 to 7 is noted as kWarLost.
    door.NoteEnding(Strategy == 5 ? RunEnding::kSurrendered
                    : unionWon    ? RunEnding::kWarLost
                                  : RunEnding::kWarWon);
    if (unionWon) {
        BlankLine(43);
        ColouredLine(&Door::MAGENTA, "THE UNION HAS WON THE WAR.");
        BlankLine(42);
        ColouredLine(&Door::WHITE, "YOU HAVE FAILED.  BUT THERE'S ALWAYS NEXT TIME !");
        BlankLine(42);
    } else {
        BlankLine(42);
        ColouredLine(&Door::WHITE, "THE CONFEDERACY HAS WON THE WAR.!!");
        BlankLine(42);
        ColouredLine(&Door::MAGENTA, "CONSIDER YOURSELF A HERO !");
        BlankLine(42);
    }
    door.ReturnToBbs();
}

}  // namespace marchfield
