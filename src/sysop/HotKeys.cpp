#include <array>
#include <string>

#include "door/Door.h"

namespace marchfield {

namespace {

struct AccountLine {
    const char* label;  // 21 characters, so every value starts in column 22
    int callerInfoLine;
};

constexpr int kPasswordLine = 7;

constexpr std::array<AccountLine, 9> kAccountLines{{
    {"Birthday.............", 30},
    {"Security Level.......", 4},
    {"Password.............", kPasswordLine},
    {"Time Called..........", 11},
    {"Time Entered Door....", 10},
    {"Total Uploads........", 25},
    {"Total Downloads......", 26},
    {"Number of Logons.....", 22},
    {"Last Called..........", 18},
}};

}  // namespace

// The account figures are for the sysop's eyes: the caller only learns that the game is paused.
// The wait for the sysop's key watches nothing else, so the caller's keys stay queued on the line.
void Door::ShowCallerStats() {
    Console& console = platform.console();
    StatsKey.clear();
    if (LocalMode) {
        console.NewLine();
        console.SetColour(12, 0);
        console.Write("Sorry, this function is not available in LOCAL mode");
        console.NewLine();
        console.NewLine();
        return;
    }

    for (const char* line : {" ", " ", " ", "Please wait one moment...", " "}) {
        OutputLine = line;
        SendLine();
    }

    console.ClearScrollArea();
    console.Write(" ");
    console.NewLine();
    for (const AccountLine& account : kAccountLines) {
        const std::string& value = CallerInfoLine(account.callerInfoLine);
        console.SetColour(11, 0);
        console.Write(account.label);
        console.SetColour(9, 0);
        // Even the sysop sees the password only as its length.
        console.Write(account.callerInfoLine == kPasswordLine ? std::string(value.size(), '*')
                                                              : value);
        console.NewLine();
    }
    console.Write(" ");
    console.NewLine();
    console.Write("Press any key to continue");
    console.NewLine();

    // A request to end (a signal) ends this wait too, and the next line then ends the door; a
    // keyboard that is gone ends it as a key would.
    while (StatsKey.empty() && !platform.EndRequested() && !platform.keyboard().Gone()) {
        StatsKey = PollKeyboard();
        if (StatsKey.empty()) platform.WaitForInput(WaitSources::kKeyboardOnly, kNothingDue);
    }

    console.ClearScrollArea();
    OutputLine = " ";
    SendLine();
    OutputLine = "You may now continue";
    SendLine();
}

// The caller is told why the game stops, and the line is handed back once they have read it.
void Door::DumpCaller() {
    NoteEnding(RunEnding::kDumped);
    OutputLine = FormFeed;
    SendLine();
    for (int blankLine = 0; blankLine < 2; ++blankLine) {
        OutputLine = std::string(49, ' ');
        SendLine();
    }
    OutputLine = "We're sorry, but an unexpected system event has";
    WHITE();
    SendLine();
    OutputLine = "just come up.  As soon as you hit ";
    WHITE();
    OutputLine = "[";
    RED();
    OutputLine = "RETURN";
    YELLOW();
    OutputLine = "]";
    RED();
    OutputLine = ", the";
    WHITE();
    SendLine();
    OutputLine = "DOOR will terminate and you will be returned to";
    WHITE();
    SendLine();
    if (LocalMode) {
        OutputLine = "WILDCAT!";
        GREEN();
        OutputLine = ".  Sorry again.";
        WHITE();
    } else {
        OutputLine = BoardName();
        MAGENTA();
        OutputLine = ".  Sorry again.";
        CYAN();
    }
    // The last line stands as the prompt; the reply itself is not used.
    ReadReply();
    SkipGoodbye = kTrue;
    ReturnToBbs();
}

// Neither time key reads the clock or has a bound; the refresh applies the time rule, so taking the
// last minutes away ends the visit there and then.
void Door::AddFiveMinutes() {
    TimeLimit = TimeLimit + 5.0f;
    UpdateTimeLeft();
}

void Door::TakeFiveMinutes() {
    TimeLimit = TimeLimit - 5.0f;
    UpdateTimeLeft();
}

}  // namespace marchfield
