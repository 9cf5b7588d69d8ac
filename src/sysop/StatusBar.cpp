#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "door/Door.h"
#include "door/Numbers.h"

namespace marchfield {

namespace {
constexpr int kBarColour = 13;
constexpr int kTimeColumn = 75;
constexpr int kLastScrollRow = 23;

// Writes a status-bar field without letting it run past column 80, so a long drop-file line can
// never wrap onto the next row and scroll the screen.
void WriteField(Console& console, const std::string& text) {
    const int room = Console::kColumns - console.CursorColumn() + 1;
    if (room <= 0) return;
    console.Write(std::string_view(text).substr(0, static_cast<std::size_t>(room)));
}
// What the port field names: on a device the port the drop file gives, as it always has; on any
// other line its kind, since the drop file's port (a board's fixed COM1, a pseudo-terminal it no
// longer uses) is not where the caller is.
std::string PortField(LineKind kind, const std::string& port) {
    switch (kind) {
        case LineKind::kStdio:
            return "STDIO";
        case LineKind::kSocket:
        case LineKind::kConnect:
            return "SOCKET";
        case LineKind::kTelnetSocket:
        case LineKind::kListen:
            return "TELNET";
        case LineKind::kAutomatic:
        case LineKind::kDevice:
            break;
    }
    return port;
}
}  // namespace

void Door::DrawStatusBar() {
    Console& console = platform.console();
    ReadClock();
    console.SetScrollArea(1, 25);
    console.ClearScreen();
    CallerPending = FormFeed;
    console.SetScrollArea(1, 25);
    console.Locate(24, 1, false);
    console.SetColour(15, kBarColour);
    console.Write(std::string(80, ' '));

    console.SetColour(0, kBarColour);
    console.Locate(24, 1, false);
    WriteField(console, CallerName + ", " + CallerInfoLine(3));
    console.SetColour(15, kBarColour);
    console.Locate(24, 36, false);
    WriteField(console, "Baud: ");
    console.SetColour(0, kBarColour);
    console.Locate(24, 49, false);
    WriteField(console, LocalMode ? std::string("LOCAL")
                                  : PortField(platform.line().OpenedKind(), CallerInfoLine(29)));
    console.Locate(24, 42, false);
    // The rate the board gave, where its drop file gives one, rather than the nearest speed code.
    WriteField(console, LocalMode            ? std::string("9600")
                        : BoardSpeed.empty() ? PortSpeed
                                             : BoardSpeed);
    console.SetColour(14, kBarColour);
    console.Locate(24, 56, false);
    WriteField(console, DoorName.substr(0, 23));

    console.Locate(25, 1, false);
    console.SetColour(15, kBarColour);
    console.Write(std::string(80, ' '));
    console.Locate(25, 1, false);
    console.Write("[F2]..User Stats   [F7]..Chat  [F10]..Dump User");
    console.Write("  [Alt-D]..DOS   Time Left: ");

    UpdateTimeLeft();
    console.SetScrollArea(1, kLastScrollRow);
    console.SetColour(15, kBarColour);
}

// What the status bar shows from column 75 on: the time-left figure over four blanks, so that a
// shorter figure leaves no stale digit, cut at column 80. Formatting a float is the costliest step
// of a line sent, so the text is kept until the figure changes (compared bit for bit, so -0 and
// NaN are formatted as they come).
const std::string& Door::TimeLeftText() {
    const auto bits = std::bit_cast<std::uint32_t>(TimeLeft);
    if (TimeLeftFieldValid && bits == TimeLeftFieldBits) return TimeLeftField;
    // A figure too wide for columns 75 to 80 shows the digits that fit there; one of six digits
    // gives up its leading blank so that it still shows whole.
    TimeLeftField = NumberField(TimeLeft);
    if (TimeLeftField.size() > 7 && TimeLeftField[0] == ' ') TimeLeftField.erase(0, 1);
    constexpr std::size_t kBlanked = 4;
    constexpr std::size_t kRoom = Console::kColumns - kTimeColumn + 1;
    if (TimeLeftField.size() < kBlanked) TimeLeftField.resize(kBlanked, ' ');
    if (TimeLeftField.size() > kRoom) TimeLeftField.resize(kRoom);
    TimeLeftFieldBits = bits;
    TimeLeftFieldValid = true;
    return TimeLeftField;
}

// The one place where the caller's time runs out: at the minute boundary that reaches TimeLimit.
void Door::UpdateTimeLeft() {
    MinuteNow = std::floor(Ticks / kTicksPerMinute);
    if (MinuteNow >= TimeLimit) {
        TimeExpired = kTrue;
        NoteEnding(RunEnding::kTimeUp);
        ReturnToBbs();
    }
    TimeLeft = TimeLimit - MinuteNow;

    Console& console = platform.console();
    int row = console.CursorRow();
    const int column = console.CursorColumn();
    if (row > kLastScrollRow) row = kLastScrollRow;
    console.SetScrollArea(1, 25);
    console.Locate(25, kTimeColumn, false);
    console.SetColour(0, kBarColour);
    console.Write(TimeLeftText());
    console.Locate(1, 1, false);
    console.SetScrollArea(1, kLastScrollRow);
    console.Locate(row, column, true);
    console.SetColour(11, 0);
}

}  // namespace marchfield
