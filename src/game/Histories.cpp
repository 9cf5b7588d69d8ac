/*
 * Shows a battle's name, optionally its history, and holds the screen until the caller answers.
 * ShowBattle takes the battle number from Record, SelectText turns it into an entry of one fixed
 * table, and the lines go out through the door in colour. The closing pause is a method of its
 * own, which the opening screens use as well.
 */
#include <string>
#include <vector>

#include "game/Game.h"

namespace marchfield {

namespace {

// A run is `count` lines of `spaces` blanks each; a count of 0 prints nothing.
struct BlankRun {
    int count;
    int spaces;
};

struct BattleText {
    std::string name;
    BlankRun beforeHistory;
    std::vector<std::string> history;
    BlankRun afterHistory;
};

// The battles' names and histories in battle-number order.
const std::vector<BattleText>& BattleTexts() {
    // Built on the first call and shared from then on. Position is the key: entry 0 belongs to
    // battle 1, and moving an entry gives its text to another battle.
    static const std::vector<BattleText> texts = {
        {"THE BATTLE OF BULL RUN",
         {1, 58},
         {"July 21,1861   Gen. Beauregard Commanding The South Met The",
          "Union Forces With Gen. Mc Dowell In A Premature Battle At Bull Run.",
          "Gen. Jackson Helped Push Back The Union Attack."},
         {3, 50}},
        {"THE BATTLE OF SHILOH",
         {1, 50},
         {"April 6-7, 1862, The Confederate Surprise Attack At Shiloh",
          "Fails Due To Poor Organization."},
         {2, 42}},
        {"THE BATTLE OF SEVEN DAYS",
         {1, 58},
         {"June 25-July 1, 1862   General Lee (CSA) Upheld The Offensive",
          "Throughout The Battle And Forced Gen. Mc Clellan And The Union",
          "Forces Away From Richmond."},
         {3, 42}},
        {"THE SECOND BULL RUN",
         {1, 50},
         {"Aug 29-30, 1862, The Combined Confederate Forces Under Lee And",
          "Jackson Drove The Union Forces Back Into Washington."},
         {3, 42}},
        {"THE BATTLE OF ANTIETAM",
         {1, 42},
         {"Sept 17, 1862, The South Failed To Incorporate Maryland Into", "The Confederacy."},
         {3, 42}},
        {"THE BATTLE OF FREDERICKSBURG",
         {1, 42},
         {"Dec 13, 1862,  The Confederacy Under Lee Successfully Repulsed",
          "An Attack By The Union Under Gen. Burnside."},
         {3, 42}},
        {"THE BATTLE OF MURFREESBORO",
         {1, 42},
         {"Dec 31, 1862,  The South Under Gen. Bragg Won A Close Battle."},
         {3, 42}},
        {"THE BATTLE OF CHANCELLORSVILLE",
         {1, 42},
         {"May 1-6, 1863,  The South Had A Costly Victory And Lost One",
          "Of Their Greatest Generals, 'Stonewall' Jackson."},
         {3, 42}},
        {"THE BATTLE OF VICKSBURG",
         {1, 42},
         {"July 4, 1863, Vicksburg Was A Costly Defeat For The South",
          "Because It Gave The Union Access To The Mississippi."},
         {3, 42}},
        {"THE BATTLE OF GETTYSBURG",
         {1, 42},
         {"June 30, 1863,  A Southern Mistake By Gen. Lee At Gettysburg",
          "Cost Them One Of The Most Critical Battles Of The War."},
         {3, 42}},
        {"THE BATTLE OF CHICKAMAUGA",
         {1, 42},
         {"Nov 25, 1863,  After The South Had Sieged Gen. Rosencrans'",
          "Army For Three Months, Gen. Grant Broke The Siege."},
         {3, 42}},
        {"THE BATTLE OF CHATTANOOGA",
         {1, 42},
         {"Sept 15, 1863,  Confusion In A Forest Near Chickamauga Led",
          "To A Costly Southern Victory."},
         {3, 42}},
        {"THE BATTLE OF SPOTSYLVANIA",
         {1, 42},
         {"May 5, 1864,  Grant's Plan To Keep Lee Isolated Began To Fail",
          "Here, And Continued At Cold Harbor And Petersburg."},
         {2, 42}},
        {"THE BATTLE OF ATLANTA",
         {1, 42},
         {"August, 1864,  Sherman And Three Veteran Armies Connverged On",
          "Atlanta And Dealt The Death Blow To The Confederacy."},
         {3, 42}},
    };
    return texts;
}

// Battle numbers 1 to 13 select their own entry; any other number is Atlanta's.
const BattleText& SelectText(float battleNumber) {
    // Whole numbers this small are exact in a float, so plain equality is enough. Battle 3 takes
    // index 2, Seven Days; 0, 14 or 2.5 match nothing and fall through to index 13. The indexing
    // is unchecked, so the table must keep at least fourteen entries.
    for (int number = 1; number <= 13; ++number) {
        if (battleNumber == static_cast<float>(number)) return BattleTexts()[number - 1];
    }
    return BattleTexts()[13];
}

}  // namespace

void Game::ShowBattle() {
    const BattleText& text = SelectText(Record.BattleNumber);
    ColouredLine(&Door::YELLOW, text.name);
    // Exactly 1 leaves out the history with the blank lines around it. Otherwise Bull Run gets one
    // line of 58 spaces, three lines of history and three lines of 50 spaces before the closing
    // line of 42.
    if (TitleOnly != 1) {
        for (int i = 0; i < text.beforeHistory.count; ++i) BlankLine(text.beforeHistory.spaces);
        for (const std::string& line : text.history) ColouredLine(&Door::WHITE, line);
        for (int i = 0; i < text.afterHistory.count; ++i) BlankLine(text.afterHistory.spaces);
    }
    BlankLine(42);
    PressEnterPause();
}

// Whatever is typed before ENTER is echoed and then ignored.
void Game::PressEnterPause() {
    // Piece, unlike ColouredLine, does not call SendLine, so the five pieces build one prompt and
    // the reply is typed behind it.
    Piece(&Door::YELLOW, "Press ");
    Piece(&Door::RED, "[");
    Piece(&Door::WHITE, "ENTER");
    Piece(&Door::RED, "]");
    Piece(&Door::YELLOW, " To Continue.....");
    door.ReadReply();
    // Clearing has to wait for the reply, or the text would go before it was read.
    ClearScreens();
}

}  // namespace marchfield
