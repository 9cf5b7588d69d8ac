#include "linux/line/LineChoice.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "linux/OwnDescriptors.h"

namespace marchfield {

namespace {

bool IsStreamSocket(int fd) {
    struct stat node {};
    if (!HandedOver(fd) || fstat(fd, &node) != 0 || !S_ISSOCK(node.st_mode)) return false;
    int type = 0;
    socklen_t size = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// A descriptor number as the environment spells it; -1 for anything else.
int DescriptorNumber(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || value > 100000) return -1;
        value = value * 10 + (*c - '0');
    }
    return static_cast<int>(value);
}

}  // namespace

LineChoice ChooseLine(const LineFacts& facts) {
    LineChoice choice;
    if (facts.environmentSocket >= 0) {
        choice.kind = LineKind::kSocket;
        choice.descriptor = facts.environmentSocket;
        choice.reason = "DOOR_SOCKET_FD";
    } else if (facts.dropFileSocket >= 0) {
        // Which board wrote it cannot be told from the socket: it is taken as decoded, which
        // never sends a raw stream anything it would misread.
        choice.kind = LineKind::kSocket;
        choice.descriptor = facts.dropFileSocket;
        choice.reason = "the drop file's socket";
    } else if (facts.portUsable && !facts.synchronetNode && !facts.port.empty()) {
        // A caller-information file that names a real port names the line, as it always has.
        choice.kind = LineKind::kDevice;
        choice.reason = "the drop file's port";
    } else if (facts.inputIsCaller) {
        choice.kind = LineKind::kStdio;
        choice.reason = "standard input";
    }
    return choice;
}

ConsolePlace ChooseConsole(LineKind kind, bool local, bool consoleAsked, bool inputIsCaller) {
    if (consoleAsked) return ConsolePlace::kControllingTerminal;
    if (local) return ConsolePlace::kStandardStreams;
    switch (kind) {
        case LineKind::kDevice:
        case LineKind::kListen:
            return ConsolePlace::kStandardStreams;
        case LineKind::kAutomatic:
            return inputIsCaller ? ConsolePlace::kNone : ConsolePlace::kStandardStreams;
        case LineKind::kStdio:
        case LineKind::kSocket:
        case LineKind::kTelnetSocket:
        case LineKind::kConnect:
            break;
    }
    return ConsolePlace::kNone;
}

bool CallerMayBeHandedOver() {
    return std::getenv("DOOR_SOCKET_FD") != nullptr || StandardInputCanBeCaller();
}

LineKind ExpectedLine(LineKind asked, bool launchFile, bool callerInfoFile) {
    const bool byDevice = launchFile || (callerInfoFile && std::getenv("SBBSNODE") == nullptr);
    return asked == LineKind::kAutomatic && byDevice ? LineKind::kDevice : asked;
}

ConsolePlace ConsoleFor(LineKind expected, bool local, bool consoleAsked) {
    return ChooseConsole(expected, local, consoleAsked, StandardInputCanBeCaller());
}

bool StandardInputCanBeCaller() {
    struct stat node {};
    if (fstat(0, &node) != 0) return false;
    return isatty(0) == 1 || S_ISFIFO(node.st_mode) || S_ISSOCK(node.st_mode);
}

bool StartedByWwiv() {
    return std::getenv("WWIV_INSTANCE") != nullptr && std::getenv("BBS") != nullptr;
}

LineFacts FindLineFacts(const LineSettings& settings) {
    LineFacts facts;
    // A socket the board named and did not pass is still the line it meant: taking it fails
    // clearly, where the standard streams would be a caller who is not there. A descriptor that
    // is open but no stream socket is passed over, as some boards name whatever they hold.
    const auto named = [](int fd) { return fd >= 0 && (!HandedOver(fd) || IsStreamSocket(fd)); };
    const int environmentSocket = DescriptorNumber(std::getenv("DOOR_SOCKET_FD"));
    if (named(environmentSocket)) facts.environmentSocket = environmentSocket;
    // 0, 1 and 2 are what boards write when there is no socket; a socket there is stdio's.
    if (settings.dropFileSocket >= 3 && named(settings.dropFileSocket)) {
        facts.dropFileSocket = settings.dropFileSocket;
    }
    facts.inputIsCaller = StandardInputCanBeCaller();
    facts.portUsable = settings.portUsable;
    facts.synchronetNode = std::getenv("SBBSNODE") != nullptr;
    facts.port = settings.port;
    return facts;
}

bool SameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    if (a < 0 || b < 0 || fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
    if (S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode)) return first.st_rdev == second.st_rdev;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace marchfield
