#include "door/Door.h"

namespace marchfield {

namespace {
constexpr int kBlinkingRed = 12 + 16;
}

void Door::ReturnToBbs() {
    WriteClosingText();
    if (!LocalMode) {
        // Raise DTR and leave every other modem line as it was, so the BBS keeps the caller.
        SerialLine& line = platform.line();
        const int control = line.ReadModemControl();
        if (control < 0 || !line.WriteModemControl(control | SerialLine::kDataTerminalReady)) {
            ErrorTrap(DoorFailure{error::kDeviceIo, 0});
        }
    }
    platform.line().Close();
    platform.console().Flush();
    throw DoorEnd{0};
}

// The closing lines may themselves find the carrier gone or the time up; ReturnToBbs is then
// entered again from inside SendLine and that inner call ends the door.
void Door::WriteClosingText() {
    Console& console = platform.console();
    if (SkipGoodbye) {
        if (CarrierLost) {
            console.SetColour(kBlinkingRed, 0);
            console.Write("Carrier Dropped.  Reloading WILDCAT!");
            console.NewLine();
        } else if (TimeExpired && LocalMode) {
            console.SetColour(12, 0);
            console.NewLine();
            console.Write("You have exceeded your time!");
            console.NewLine();
            console.NewLine();
            console.Write("Reloading WILDCAT! Please wait while " + BoardName() + " Reloads");
            console.NewLine();
        } else if (TimeExpired) {
            OutputLine = "You have exceeded your time!";
            RED();
            SendToCaller(" " + CR);
            OutputLine = "Reloading WILDCAT!...";
            YELLOW();
            SendToCaller(" " + CR);
        }
        return;
    }
    OutputLine = " ";
    SendLine();
    OutputLine = "Closing The ";
    WHITE();
    OutputLine = DoorName;
    GREEN();
    OutputLine = " Door ";
    YELLOW();
    OutputLine = "And";
    CYAN();
    SendLine();
    OutputLine = std::string(43, ' ');
    SendLine();
    OutputLine = "Reloading";
    YELLOW();
    OutputLine = " WILDCAT!";
    WHITE();
    OutputLine = " Please wait while ";
    YELLOW();
    OutputLine = BoardName();
    RED();
    OutputLine = " Reloads";
    YELLOW();
    SendLine();
}

}  // namespace marchfield
