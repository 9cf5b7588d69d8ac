#include "game/Game.h"

namespace marchfield {

void Game::Line(const std::string& text) {
    door.OutputLine = text;
    door.SendLine();
}

void Game::BlankLine(int spaces) {
    Line(std::string(static_cast<std::size_t>(spaces), ' '));
}

void Game::ClearScreens() {
    Line(door.FormFeed);
}

void Game::Piece(Routine colour, const std::string& text) {
    door.OutputLine = text;
    (door.*colour)();
}

// A coloured line is one piece: split into two pieces of the same colour, a caller with colour
// would get the colour sequence twice.
void Game::ColouredLine(Routine colour, const std::string& text) {
    Piece(colour, text);
    door.SendLine();
}

void Game::Ask(Routine colour, const std::string& prompt) {
    Piece(colour, prompt);
    door.ReadReply();
}

}  // namespace marchfield
