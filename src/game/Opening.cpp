/*
 * Runs the opening, from the title through the optional instructions to the campaign, which does
 * not return. Each screen is written line by line through the door and ends in PressEnterPause,
 * which waits for the caller and then clears; the instructions question instead reads its own
 * reply and follows it with blank lines. PlayGame fixes the order.
 */
#include <string>

#include "game/Game.h"

namespace marchfield {

namespace {
constexpr int kTitleSpaces = 50;
// Parentheses matter here: braces would make a string of two characters, the code 8 and a space.
const std::string kIndent(8, ' ');
// Forty signs match the length of both strategy headings, so a reworded heading needs a new count.
const std::string kHeadingRule(40, '=');
}  // namespace

// ShowTitle ends with a cleared screen, so the MAGENTA line and the question open a new one. The
// counters are set before RunCampaign, since nothing after that call is reached.
void Game::PlayGame() {
    ShowTitle();
    ColouredLine(&Door::MAGENTA, std::string(17, ' ') + "Marchfield ");
    // A fresh campaign; the rest of its state has been 0 since the game began.
    BattlesWon = 0;
    BattlesLost = 0;
    SumHistCasConf = 0;
    SumSpent = 0;
    SumMenConf = 0;
    SumMenUnion = 0;
    BlankLine(1);
    if (AskInstructions()) ShowInstructions();
    RunCampaign();
}

void Game::ShowTitle() {
    ClearScreens();
    for (int i = 0; i < 5; ++i) BlankLine(kTitleSpaces);
    ColouredLine(&Door::MAGENTA, std::string(13, ' ') + door.BoardName() + " Presents Marchfield");
    BlankLine(kTitleSpaces);
    ColouredLine(&Door::GREEN, "          Fourteen Battles Of The War Between The States");
    BlankLine(kTitleSpaces);
    ColouredLine(&Door::WHITE,
                 std::string(14, ' ') + "Developed For WILDCAT! Versions 1.1X or 2.X");
    BlankLine(kTitleSpaces);
    ColouredLine(&Door::CYAN, "              You Command The Armies Of The South");
    BlankLine(kTitleSpaces);
    ColouredLine(&Door::WHITE, "         Feed, Pay And Arm Your Men, Then Choose Your Plan");
    BlankLine(kTitleSpaces);
    ColouredLine(&Door::BLUE, "               A Door Game For One Caller At A Time");
    ColouredLine(&Door::RED, "                 Eight Victories Will End The War");
    for (int i = 0; i < 5; ++i) BlankLine(kTitleSpaces);
    // The title is out and the door waits for the caller: the run's row is begun here.
    door.RecordAdmission();
    PressEnterPause();
}

// Only a lone "N" or "n" skips them; every other answer, the empty one included, shows them.
bool Game::AskInstructions() {
    // Six pieces make one line, ending in (Y/N) and a space, with the reply typed behind it.
    Piece(&Door::GREEN, "         Do you want instructions ?");
    Piece(&Door::RED, " (");
    Piece(&Door::WHITE, "Y");
    Piece(&Door::RED, "/");
    Piece(&Door::WHITE, "N");
    Piece(&Door::RED, ") ");
    door.ReadReply();
    for (int i = 0; i < 6; ++i) BlankLine(38);
    // The match is exact: a Reply of "NO" is neither of the two and brings up the instructions.
    return door.Reply != "N" && door.Reply != "n";
}

void Game::ShowInstructions() {
    const std::string heading = "This is a Marchfield.";
    ColouredLine(&Door::WHITE, kIndent + heading);
    // The rule takes its length from the heading, 21 characters here, so the two stay equal when
    // the wording changes.
    ColouredLine(&Door::BLUE, kIndent + std::string(heading.size(), '='));
    BlankLine(40);
    ColouredLine(&Door::YELLOW, "        To Play, Type a Response When The Program Asks For One.");
    ColouredLine(&Door::YELLOW, "        Remember that all Factors are Interrelated And That Your");
    ColouredLine(&Door::YELLOW, "        Responses Could Change History.  Facts and Figures Used");
    ColouredLine(&Door::YELLOW,
                 "        Are Based on Actual Occurence. Most Battles Tend To Result");
    ColouredLine(&Door::YELLOW,
                 "        As They Did In The Civil War, But It All Depends On You !");
    BlankLine(1);
    ColouredLine(&Door::MAGENTA,
                 "        The Object of This Game Is To Win as Many Battles As Possible.");
    BlankLine(50);
    BlankLine(50);
    BlankLine(1);
    PressEnterPause();

    BlankLine(50);
    BlankLine(50);
    ColouredLine(&Door::WHITE, "Your Choices For Defensive Strategy Are:");
    ColouredLine(&Door::BLUE, kHeadingRule);
    BlankLine(42);
    ColouredLine(&Door::GREEN, "        1) Artillery Attack");
    ColouredLine(&Door::YELLOW, "        2) Fortification Against Frontal Attack");
    ColouredLine(&Door::MAGENTA, "        3) Fortification Against Flanking Maneuvers");
    ColouredLine(&Door::CYAN, "        4) Falling Back");
    BlankLine(52);
    PressEnterPause();

    // The third and last screen; the pause before it has already cleared the second one.
    BlankLine(52);
    ColouredLine(&Door::WHITE, "Your Choices For Offensive Strategy Are:");
    ColouredLine(&Door::BLUE, kHeadingRule);
    BlankLine(52);
    ColouredLine(&Door::GREEN, "        1) Artillery Attack");
    ColouredLine(&Door::YELLOW, "        2) Frontal Attack");
    ColouredLine(&Door::MAGENTA, "        3) Flanking Maneuvers");
    ColouredLine(&Door::CYAN, "        4) Encirclement");
    BlankLine(52);
    // WarSummary compares Strategy with the same 5, so this text and that test have to change
    // together.
    ColouredLine(&Door::YELLOW, "You May Surrender By Typing A '5' For Your Strategy.");
    BlankLine(53);
    ColouredLine(&Door::WHITE, door.CallerName + ", You Are The Confederacy.  Good Luck!");
    BlankLine(52);
    PressEnterPause();
}

}  // namespace marchfield
