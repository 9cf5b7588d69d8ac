#include "door/Door.h"
#include "game/Game.h"

namespace marchfield {

// The game never comes back: every way out of the war ends the door through ReturnToBbs.
void Door::PlayGame() {
    Game game(*this);
    game.PlayGame();
}

}  // namespace marchfield
