#include "linux/line/LineOpening.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "linux/OwnDescriptors.h"
#include "linux/Signals.h"
#include "linux/WriteAll.h"
#include "linux/line/LineChoice.h"
#include "linux/line/LineSockets.h"
#include "linux/line/LinuxSerialLine.h"
#include "platform/AsText.h"
#include "platform/ErrorNumbers.h"

namespace marchfield {

namespace {

// A board's server is on the same machine: a connection that takes this long is not coming.
constexpr int kConnectTimeoutMs = 20000;

// What the standard streams are, as the start-up note names them.
const char* StreamName(int fd) {
    struct stat node {};
    // Asked before the file type, since a terminal is a character device too and would otherwise
    // be named "device", the word left for such things as /dev/null.
    if (isatty(fd) == 1) return "terminal";
    if (fstat(fd, &node) != 0) return "closed";
    if (S_ISFIFO(node.st_mode)) return "pipes";
    if (S_ISSOCK(node.st_mode)) return "socket";
    if (S_ISCHR(node.st_mode)) return "device";
    return "file";
}

const char* TelnetNote(TelnetMode mode, bool negotiated) {
    // `negotiated` matters for a raw line only; a decoded one returns here whatever it says.
    if (mode == TelnetMode::kDecoded) return "telnet decoded by the board";
    return negotiated ? "raw telnet, negotiated by the board"
                      : "raw telnet, negotiated by the door";
}

// Why a device was refused, by the number its open gave.
std::string DeviceRefusal(const std::string& port, int error) {
    // The port's own form is judged before the error number, so a port that gives no device path
    // gets this answer whichever number the open returned.
    if (SerialDevicePath(port).empty()) {
        return "it is neither COM1 to COM4 nor a device path beginning with /";
    }
    switch (error) {
        case error::kFileNotFound:
            return "no such device";
        case error::kPathAccess:
            return "permission denied";
        default:
            return "not a terminal device the door may use, or not at that speed";
    }
}

// The note names files and lines a board gave: their bytes go out as text, so that none of them
// can steer the terminal or forge a line in the board's log.
void ToSysop(const std::string& text) {
    // Only one final newline is set aside and written as it is. In "a\nb\n" the newline after a
    // goes through AsText with the rest, and the last one still ends the line.
    const bool ended = !text.empty() && text.back() == '\n';
    WriteAll(2, AsText(std::string_view(text).substr(0, text.size() - (ended ? 1 : 0))) +
                    (ended ? "\n" : ""));
}

}  // namespace

// Needed before Open: the keyboard is compared with standard input there and watched while
// listening. Left at -1, the comparison is skipped and poll() ignores the entry.
void LineOpening::SetSysop(int keyboardFd, std::string consoleNote) {
    keyboardFd_ = keyboardFd;
    consoleNote_ = std::move(consoleNote);
}

std::unique_ptr<CallerChannel> LineOpening::Open(const LineSettings& settings, int& error) {
    failure_.clear();
    description_.clear();
    LineKind kind = settings.kind;
    int descriptor = settings.descriptor;
    std::string found;
    if (kind == LineKind::kAutomatic) {
        const LineChoice choice = ChooseLine(FindLineFacts(settings));
        if (choice.kind == LineKind::kAutomatic) {
            error = Fail(error::kDeviceUnavailable,
                         "no caller line found: name it with --stdio, --socket=FD, "
                         "--telnet-socket=FD, --connect=HOST:PORT or --device=PATH");
            return nullptr;
        }
        // Reached only when standard input was found, not named: an explicit --stdio skips this
        // test. SameFile compares the device behind a terminal, so a keyboard opened separately
        // through another descriptor still matches descriptor 0.
        if (choice.kind == LineKind::kStdio && keyboardFd_ >= 0 && SameFile(keyboardFd_, 0)) {
            // The caller and the sysop's console on one terminal would each see the other's.
            error = Fail(error::kDeviceUnavailable,
                         "standard input is the sysop's console, not a caller: name the line with "
                         "--stdio (a board's terminal), --device=PATH or --listen=PORT");
            return nullptr;
        }
        kind = choice.kind;
        descriptor = choice.descriptor;
        found = " (found by " + choice.reason + ")";
        // ChooseLine can return a number the board named but did not pass. Refusing it here lets
        // the message say where the number came from, which TakeInheritedSocket cannot know.
        if (kind == LineKind::kSocket && !HandedOver(descriptor)) {
            error = Fail(error::kDeviceUnavailable, "descriptor " + std::to_string(descriptor) +
                                                        " is not open (" + choice.reason + ")");
            return nullptr;
        }
    }
    std::unique_ptr<CallerChannel> line = OpenKind(settings, kind, descriptor, error);
    if (!line) return nullptr;
    // Held apart from kind_ until Started, so OpenedKind keeps its earlier value if the first
    // write fails.
    startingKind_ = kind;
    // OpenKind has just set the description; `found` is empty when the settings named the line. A
    // found one reads "socket 5, ... (found by DOOR_SOCKET_FD)".
    description_ += found;
    startingNote_ = "marchfield: ";
    if (!settings.dropFile.empty()) startingNote_ += "drop file " + settings.dropFile + "; ";
    startingNote_ += "line: " + description_;
    if (!consoleNote_.empty()) startingNote_ += "; console: " + consoleNote_;
    return line;
}

int LineOpening::Started(const CallerChannel& line, bool sent) {
    if (!sent) {
        description_.clear();
        return Fail(error::kDeviceUnavailable, "the caller's line failed at once");
    }
    kind_ = startingKind_;
    everOpened_ = true;
    stderrIsCaller_ = startingOnStream_ &&
                      (SameFile(2, line.PollDescriptor()) || SameFile(2, line.WriteDescriptor()));
    if (!stderrIsCaller_ && !StandardErrorMayBeShownToCaller()) ToSysop(startingNote_ + "\n");
    return 0;
}

// Synchronet runs a Standard I/O door with its standard error on a pipe of its own, which it
// writes to its log and, with its default "Translate Character Set: Yes", into the caller's
// output as well; the door cannot tell that setting, so there the note is kept back. Its Socket
// doors' standard error goes to the log alone.
bool LineOpening::StandardErrorMayBeShownToCaller() const {
    struct stat node {};
    return startingKind_ == LineKind::kStdio && std::getenv("SBBSNODE") != nullptr &&
           fstat(STDERR_FILENO, &node) == 0 && S_ISFIFO(node.st_mode);
}

std::unique_ptr<CallerChannel> LineOpening::OpenKind(const LineSettings& settings, LineKind kind,
                                                     int descriptor, int& error) {
    const auto fail = [&](int number, std::string message) {
        error = Fail(number, std::move(message));
        return std::unique_ptr<CallerChannel>();
    };
    LinuxStreamLine::Ends ends;
    switch (kind) {
        case LineKind::kDevice: {
            startingOnStream_ = false;
            auto serial = std::make_unique<LinuxSerialLine>();
            const int failure = serial->Open(settings);
            if (failure != 0) {
                const std::string origin =
                    settings.portOrigin.empty() ? "" : " (" + settings.portOrigin + ")";
                return fail(failure, "cannot open the line \"" + settings.port + "\"" + origin +
                                         ": " + DeviceRefusal(settings.port, failure));
            }
            description_ = "device " + SerialDevicePath(settings.port) + ", no telnet";
            return serial;
        }
        case LineKind::kStdio:
            ends.input = 0;
            ends.output = 1;
            // WWIV's STDIO chain reads the door's pseudo-terminal one byte a pass and stops at
            // the pass that finds the door ended.
            ends.readerStopsAtTheEnd = StartedByWwiv() && isatty(ends.output) == 1;
            return OpenStream(ends, std::string("standard streams (") + StreamName(0) + "), " +
                                        TelnetNote(ends.telnet, true));
        case LineKind::kSocket:
        case LineKind::kTelnetSocket: {
            const SocketResult socket = TakeInheritedSocket(descriptor);
            if (socket.fd < 0) return fail(socket.error, socket.message);
            ends.input = ends.output = socket.fd;
            if (kind == LineKind::kTelnetSocket) ends.telnet = TelnetMode::kRaw;
            return OpenStream(
                ends, "socket " + std::to_string(socket.fd) + ", " + TelnetNote(ends.telnet, true));
        }
        case LineKind::kConnect: {
            const SocketResult socket = ConnectTo(settings.port, kConnectTimeoutMs);
            if (socket.fd < 0) return fail(socket.error, socket.message);
            ends.input = ends.output = socket.fd;
            ends.owned = true;
            return OpenStream(ends,
                              "connected to " + socket.peer + ", " + TelnetNote(ends.telnet, true));
        }
        case LineKind::kListen: {
            std::string bound;
            const SocketResult listener = ListenOn(settings.port, bound);
            if (listener.fd < 0) return fail(listener.error, listener.message);
            // Within 80 columns for any port on the default address.
            ToSysop("marchfield: waiting for a telnet caller on " + bound +
                    " (Ctrl-C or ESC: stop)\n");
            AcceptStops stops;
            stops.keyboardFd = keyboardFd_;
            stops.wakeFd = signals::WakeDescriptor();
            stops.drain = [] { signals::Drain(); };
            // Asked to end, or the sysop's terminal gone: nobody is there to play for.
            stops.stopped = [] { return signals::EndRequested() || signals::HangUpPending(); };
            const SocketResult caller = AcceptOne(listener.fd, stops);
            if (caller.fd < 0) return fail(caller.error, caller.message);
            ends.input = ends.output = caller.fd;
            ends.owned = true;
            ends.telnet = TelnetMode::kRaw;
            ends.negotiated = false;
            return OpenStream(ends, "telnet caller " + caller.peer + " on " + bound + ", " +
                                        TelnetNote(ends.telnet, false));
        }
        case LineKind::kAutomatic:
            break;
    }
    return fail(error::kDeviceUnavailable, "no caller line");
}

std::unique_ptr<CallerChannel> LineOpening::OpenStream(const LinuxStreamLine::Ends& ends,
                                                       std::string description) {
    // Tells Started that standard error may be this same stream and has to be compared with it.
    startingOnStream_ = true;
    auto stream = std::make_unique<LinuxStreamLine>();
    stream->Attach(ends);
    description_ = std::move(description);
    return stream;
}

int LineOpening::Fail(int error, std::string message) {
    failure_ = std::move(message);
    return error;
}

}  // namespace marchfield
