#include "door/Door.h"

namespace marchfield {

namespace {
constexpr int kBlack = 0;
}

AnsiColourSet CallerColours() {
    const std::string esc = "\x1b";
    return {esc + "[1;34;40m", esc + "[1;32;40m", esc + "[1;36;40m", esc + "[1;31;40m",
            esc + "[1;35;40m", esc + "[1;33;40m", esc + "[1;37;40m"};
}

void Door::BLUE() {
    platform.console().SetColour(9, kBlack);
    PieceAnsi = AnsiColours.blue;
    SENDPIECE();
}

void Door::GREEN() {
    platform.console().SetColour(10, kBlack);
    PieceAnsi = AnsiColours.green;
    SENDPIECE();
}

void Door::CYAN() {
    platform.console().SetColour(11, kBlack);
    PieceAnsi = AnsiColours.cyan;
    SENDPIECE();
}

void Door::RED() {
    platform.console().SetColour(12, kBlack);
    PieceAnsi = AnsiColours.red;
    SENDPIECE();
}

void Door::MAGENTA() {
    platform.console().SetColour(13, kBlack);
    PieceAnsi = AnsiColours.magenta;
    SENDPIECE();
}

void Door::YELLOW() {
    platform.console().SetColour(14, kBlack);
    PieceAnsi = AnsiColours.yellow;
    SENDPIECE();
}

void Door::WHITE() {
    platform.console().SetColour(15, kBlack);
    PieceAnsi = AnsiColours.white;
    SENDPIECE();
}

// A piece is never a line: no clock, no status bar, no carrier watch and no pending text here; the
// SendLine that ends the line does all of that.
void Door::SENDPIECE() {
    platform.console().Write(OutputLine);
    if (!LocalMode) SendJoinedToCaller({PieceAnsi, OutputLine});
    PieceAnsi.clear();
    OutputLine.clear();
}

}  // namespace marchfield
