// Which line the caller is on when the board did not say, and where the sysop's console goes.
// The decisions are pure, made from what was found about the door's descriptors and environment,
// so that every board's case can be tried without the board.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace marchfield {

// What the door finds when it looks for the caller.
struct LineFacts {
    int environmentSocket = -1;   // DOOR_SOCKET_FD, when it names an open stream socket
    int dropFileSocket = -1;      // the drop file's socket, when it is an open stream socket
    bool inputIsCaller = false;   // standard input is a terminal, a pipe or a socket
    bool portUsable = false;      // the drop file's port may name a device
    bool synchronetNode = false;  // SBBSNODE is set: the drop file's COM1 is always a fiction
    std::string port;
};

struct LineChoice {
    LineKind kind = LineKind::kAutomatic;  // kAutomatic: nothing found
    int descriptor = -1;
    std::string reason;  // how it was found, for the start-up note
};

// The board's socket named by the environment, then the one the drop file names, then the
// device a caller-information file names (never a Synchronet node's COM1, never a bare digit),
// then standard input when it can be a caller.
LineChoice ChooseLine(const LineFacts& facts);

// Where the sysop's console is drawn and the keyboard read.
enum class ConsolePlace {
    kStandardStreams,      // standard input and output, when they are a terminal
    kControllingTerminal,  // /dev/tty, asked for with --console
    kNone,                 // headless: nothing drawn, no keyboard read
};

// A device line or a door listening for its own caller leaves the terminal to the sysop, as does
// a local game; under a board the standard streams are the caller's, /dev/null or the board's
// own screen, so nothing is drawn there unless the sysop asks for the controlling terminal.
// `inputIsCaller` matters only while the line is still to be found.
ConsolePlace ChooseConsole(LineKind kind, bool local, bool consoleAsked, bool inputIsCaller);

// What the environment says of the line before the door opens it.

// The board may have handed over a caller outside the drop file: on standard input, or on the
// socket it names in DOOR_SOCKET_FD.
bool CallerMayBeHandedOver();

// The kind of line the door is to open as far as it can be told before it starts: `asked` where
// the command line named one. A launch file, or a caller-information file outside a Synchronet
// node, names the caller's device as it always has; other boards hand the caller over on the
// standard streams or a socket.
LineKind ExpectedLine(LineKind asked, bool launchFile, bool callerInfoFile);

// Where the sysop's console goes for the line expected: on a device the console stays on this
// terminal.
ConsolePlace ConsoleFor(LineKind expected, bool local, bool consoleAsked);

// The facts of this process: its descriptors 0 and the environment.
LineFacts FindLineFacts(const LineSettings& settings);

// Whether standard input can carry a caller (a terminal, a pipe or a socket: not /dev/null).
bool StandardInputCanBeCaller();

// WWIV started the door: it puts WWIV_INSTANCE and BBS in the environment of every chain it runs.
bool StartedByWwiv();

// Whether descriptor `a` and `b` lead to the same file or terminal.
bool SameFile(int a, int b);

}  // namespace marchfield
