#include <cmath>

#include "door/Door.h"
#include "door/FailurePlaces.h"
#include "door/Numbers.h"

namespace marchfield {

namespace {

const char* const kNotAuthorized = "You are not authorized to run this door";
const char* const kTryUploading = "Maybe you should try uploading";
const char* const kUploadFirst = "a little bit before running this door";

std::string SpeedFromCode(const std::string& code) {
    if (code == "0") return "2400";
    if (code == "1") return "300";
    if (code == "2") return "1200";
    return "9600";
}

// The bits per second in a speed text: digits, blanks allowed around them. Anything else, and a
// figure too long to be a speed, gives 0, which no line can be opened at (asking a tty for speed
// 0 would hang the caller up instead).
long SpeedValue(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return 0;
    const std::size_t last = text.find_last_not_of(' ');
    const std::string digits = text.substr(first, last - first + 1);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stol(digits);
}

}  // namespace

void Door::CheckCaller() {
    ReadClock();
    const float startMinute = std::floor(Ticks / kTicksPerMinute);
    if (LocalMode) {
        TimeLimit = startMinute + 1000.0f;
        return;
    }
    TimeLimit = ToSingle(static_cast<double>(startMinute) + NumericValue(CallerInfoLine(5)));

    CallerName = CallerInfoLine(1);

    const std::string& portName = CallerInfoLine(29);
    PortSpeed = SpeedFromCode(CallerInfoLine(2));
    if (SpeedOverride.empty()) SpeedOverride = PortSpeed;

    const bool eightBits = CallerInfoLine(27).starts_with('8');
    PortSettings = LineSettings{portName, SpeedValue(SpeedOverride), eightBits ? 'N' : 'E',
                                eightBits ? 8 : 7, 1};
    if (Options.line.kind != LineKind::kAutomatic) {
        // A line option names the caller's line; line 29 then only tells the status bar.
        PortSettings.kind = Options.line.kind;
        PortSettings.port = Options.line.port;
        PortSettings.descriptor = Options.line.descriptor;
    } else if (!Options.dropFile.empty()) {
        // A drop file read directly leaves the choice to the platform, with what the file says.
        PortSettings.kind = LineKind::kAutomatic;
        PortSettings.dropFileSocket = DropFileSocket;
        PortSettings.portUsable = DropFilePortUsable;
    }
    PortSettings.dropFile = Options.dropFile.empty() ? LaunchFile[0] : Options.dropFile;
    // Without a line option the device, if any, is the one line 29 names.
    if (Options.line.kind == LineKind::kAutomatic) {
        PortSettings.portOrigin = "line 29 of " + PortSettings.dropFile;
    }
    if (PortSettings.speed == 0) {
        throw DoorFailure{
            error::kDeviceUnavailable, place::kLineSpeed,
            "the speed \"" + SpeedOverride + "\" is no whole number of bits per second"};
    }
    if (const int failure = platform.line().Open(PortSettings); failure != 0) {
        // The sysop's own choice: nothing to log, nothing to draw, the board sees a clean end,
        // and standard error says why once the terminal is put back.
        if (failure == error::kSysopGaveUp) {
            FatalFailure = platform.line().FailureMessage();
            throw DoorEnd{0};
        }
        throw DoorFailure{failure, place::kLineOpen, platform.line().FailureMessage()};
    }

    const double security = NumericValue(CallerInfoLine(4));
    if (security < NumericValue(MinSecurity())) {
        NoteEnding(RunEnding::kRefusedSecurity);
        OutputLine = kNotAuthorized;
        RED();
        SendLine();
        ReturnToBbs();
    }

    const double maxRatio = NumericValue(MaxRatio());
    if (maxRatio == 0) return;
    std::string& uploadsLine = CallerInfo[24];
    const bool uploadsReplaced = NumericValue(uploadsLine) == 0;
    if (uploadsReplaced) uploadsLine = "1";
    // Figures past all measure (infinite downloads over infinite uploads) make no ratio at all;
    // such a caller is not let in on a comparison that cannot be made.
    const double ratio = NumericValue(CallerInfoLine(26)) / NumericValue(uploadsLine);
    if (!(ratio <= maxRatio)) {
        NoteEnding(RunEnding::kRefusedRatio);
        OutputLine = kTryUploading;
        RED();
        SendLine();
        OutputLine = kUploadFirst;
        RED();
        SendLine();
        ReturnToBbs();
    }
    if (uploadsReplaced) uploadsLine = "0";
}

}  // namespace marchfield
