// The door's one seam to everything outside the process: the sysop's console and keyboard, the
// caller's line, the tick clock, the shell, the random source and the wait. The Linux backends and
// the test fake implement the same interfaces; the door cannot tell them apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marchfield {

// The sysop's 25x80 text console. Rows and columns count from 1. Colours are the PC text palette:
// foreground 0-15 (16 added makes it blink), background 0-15.
class Console {
  public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;

    virtual ~Console() = default;
    // Text at the cursor in the current colours, without a line end; wraps at column 80. Every
    // byte is drawn as its code page 437 glyph except code 29, which moves the cursor one cell
    // left.
    virtual void Write(std::string_view bytes) = 0;
    // Cursor to column 1 of the next row; the scrolling area scrolls up when it was on its last
    // row.
    virtual void NewLine() = 0;
    virtual void SetColour(int foreground, int background) = 0;
    virtual void SetScrollArea(int top, int bottom) = 0;
    // Blanks the scrolling area in the current background colour; cursor to its top-left cell.
    virtual void ClearScrollArea() = 0;
    // Blanks all 25 rows in the current background colour; cursor to row 1, column 1.
    virtual void ClearScreen() = 0;
    virtual void Locate(int row, int column, bool cursorVisible) = 0;
    virtual int CursorRow() const = 0;
    // 81 when the cursor's row is full and the next glyph wraps; Locate takes 81 back the same way.
    virtual int CursorColumn() const = 0;
    // Makes what was drawn visible (the real console renders its changes here).
    virtual void Flush() {}
};

// The sysop's keyboard, polled without waiting. A key is one character, or for function and cursor
// keys two characters of which the first is code 0 and the second the PC scan code.
class Keyboard {
  public:
    virtual ~Keyboard() = default;
    virtual std::string Poll() = 0;  // empty when no key is waiting
    // No key can come any more: the sysop's terminal hung up or failed (a wait for the sysop's
    // key alone would wait for ever).
    virtual bool Gone() const { return false; }
};

// What kind of line the caller is on. kAutomatic leaves the choice to the platform, which looks
// at what the board handed over (a socket named by the environment or the drop file, a terminal
// or pipe on standard input, then the device named by `port`) and says what it chose.
enum class LineKind {
    kAutomatic,
    kDevice,        // a tty: `port` is "COM1".."COM4" or a device path
    kStdio,         // standard input and output are the caller
    kSocket,        // `descriptor` is an inherited stream socket, already decoded
    kTelnetSocket,  // `descriptor` is an inherited socket carrying raw telnet
    kConnect,       // `port` is HOST:PORT of the board's server, to connect to
    kListen,        // `port` is [ADDR:]PORT, where the door accepts one telnet caller
};

// How the door asks for the caller's line to be opened.
struct LineSettings {
    std::string port;   // "COM1".."COM4" or a device path beginning with '/'; see LineKind
    long speed = 0;     // bits per second
    char parity = 'N';  // 'N' none, 'E' even
    int dataBits = 8;
    int stopBits = 1;
    LineKind kind = LineKind::kDevice;
    int descriptor = -1;  // the socket of kSocket and kTelnetSocket
    // kAutomatic only: the socket the drop file names (DOOR32.SYS line 2), -1 when none, and
    // whether `port` may be taken as a device (not a board's fixed COM1 or a bare digit).
    int dropFileSocket = -1;
    bool portUsable = true;
    std::string dropFile{};  // where the caller's details came from, for the start-up note
    // Where `port` came from ("line 29 of CALLINFO.BBS"), for the message when it cannot be
    // opened; empty when the command line named it.
    std::string portOrigin{};
};

// The caller's line. Failures are reported, not thrown: the door turns them into its run-time
// errors (a failed read or write is the serial-device error, which the door passes over).
class SerialLine {
  public:
    static constexpr int kCarrierDetect = 0x80;      // modem status bit 7
    static constexpr int kDataTerminalReady = 0x01;  // modem control bit 0

    virtual ~SerialLine() = default;
    // 0 when the line is open, else the run-time error number of the failure.
    virtual int Open(const LineSettings& settings) = 0;
    virtual bool IsOpen() const = 0;
    virtual bool ByteWaiting() = 0;
    virtual int ReadByte() = 0;  // 0-255, or -1 on a device error
    // Hands bytes to the line in order; false on a device error. A line may keep what the caller
    // has not taken yet and send it while the door waits.
    virtual bool Write(std::string_view bytes) = 0;
    // Bytes handed to Write that the caller has not taken yet.
    virtual std::size_t Unsent() const { return 0; }
    virtual int ReadModemStatus() = 0;   // status byte, or -1 on a device error
    virtual int ReadModemControl() = 0;  // control byte, or -1 on a device error
    virtual bool WriteModemControl(int value) = 0;
    virtual void Close() = 0;  // never drops DTR
    // What went wrong with the last Open, in words for the sysop; empty when it said nothing.
    virtual std::string FailureMessage() const { return {}; }
    // The kind of line the last Open opened: where the settings left the choice to the platform,
    // the kind it found.
    virtual LineKind OpenedKind() const { return LineKind::kAutomatic; }
};

// Timer ticks at the PC rate since local midnight of the day the door started; counts on past
// midnight instead of restarting.
inline constexpr std::uint64_t kTicksPerDay = 1'573'040;
// The door's minute: the clock's 1,092.4 ticks rounded down, so a door minute is a little shorter
// than the wall clock's.
inline constexpr std::uint64_t kTicksPerMinute = 1092;

// How long a byte from the caller that may begin a longer key (the ESC of a cursor key's
// sequence, or on a decoded stream a 255 that may begin a telnet command) waits for the next
// byte before it is a key on its own: two ticks, so at least one whole tick (55 ms) whatever part
// of a tick it came in, which the bytes of one key never take to follow each other.
inline constexpr std::uint64_t kCallerKeyWaitTicks = 2;

class TickClock {
  public:
    virtual ~TickClock() = default;
    virtual std::uint64_t Ticks() = 0;
};

class Shell {
  public:
    virtual ~Shell() = default;
    // Runs the sysop's command interpreter in the foreground until the sysop leaves it.
    virtual void RunInteractive() = 0;
};

class RandomSource {
  public:
    virtual ~RandomSource() = default;
    // The source's current value, in [0, 1), without drawing a new one.
    virtual float Current() = 0;
};

enum class WaitSources { kKeyboardAndLine, kKeyboardOnly };

// The due tick of a wait that only input, a hang-up or a signal can end.
inline constexpr std::uint64_t kNothingDue = UINT64_MAX;

// Everything the door talks to, plus the wait: block until something arrives or the next moment
// at which the door's decision could change, so that an idle door costs nothing.
class Platform {
  public:
    virtual ~Platform() = default;
    virtual Console& console() = 0;
    virtual Keyboard& keyboard() = 0;
    virtual SerialLine& line() = 0;
    virtual TickClock& clock() = 0;
    virtual Shell& shell() = 0;
    virtual RandomSource& random() = 0;
    // Makes the console visible and hands the line what it has kept, then blocks until a key
    // (and, unless only the keyboard is watched, a line byte) is waiting, the caller hangs up, a
    // signal comes, the line takes kept bytes, or the clock reaches `dueTick`. The platform ends
    // the wait sooner where it must look for itself (a carrier that only the modem lines show).
    // A wait that does not read the line must not watch it for bytes: a caller's unread bytes
    // would make every wait return at once.
    virtual void WaitForInput(WaitSources sources, std::uint64_t dueTick) = 0;
    // Appends `text` to the log file at `path`: only ever to a regular file (made when there is
    // none), and without waiting. False when it could not be appended.
    virtual bool AppendToLog(const std::string& path, std::string_view text) = 0;
    // A signal asked the door to end, or the caller hung up (their terminal, or the line itself
    // went away): the door ends as it does when the carrier is lost.
    virtual bool EndRequested() { return false; }
    // The door knows its node (empty when the drop file names none): from now on the platform
    // may serve the sysop's seat for an attaching terminal.
    virtual void ServeConsole(const std::string& node) { (void)node; }
};

}  // namespace marchfield
