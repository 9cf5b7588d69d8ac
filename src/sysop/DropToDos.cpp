#include "door/Door.h"

namespace marchfield {

// The caller's line stays open while the sysop is in the shell, and nothing watches it; the time
// spent there is the caller's. Coming back repaints the whole console and clears the caller's
// screen before the return notice.
void Door::DropToDos() {
    Console& console = platform.console();
    for (int emptyLine = 0; emptyLine < 2; ++emptyLine) {
        OutputLine.clear();
        SendLine();
    }
    // The notice goes to the caller alone, behind the red colour sequence.
    CallerPending = SysopName() + " has dropped to DOS.  One moment, please";
    OutputLine.clear();
    RED();
    SendLine();

    console.SetScrollArea(1, Console::kRows);
    console.ClearScreen();
    console.Locate(1, 1, true);
    console.SetColour(11, 0);
    console.Write("Type");
    console.SetColour(12, 0);
    console.Write(" EXIT");
    console.SetColour(11, 0);
    console.Write(" to return");
    console.NewLine();
    console.Flush();

    platform.shell().RunInteractive();

    console.SetColour(15, 0);
    console.ClearScreen();
    // Repaints the bar and applies the time rule: a caller whose time ran out meanwhile goes here.
    DrawStatusBar();
    // A carrier lost meanwhile is noticed by the next line, which then writes nothing.
    if (!LocalMode) CheckCarrier();
    OutputLine.clear();
    SendLine();
    CallerPending = SysopName() + " has returned, you may now continue";
    OutputLine.clear();
    SendLine();
    OutputLine.clear();
    SendLine();
}

}  // namespace marchfield
