#include "door/DropFileKinds.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "door/DoorTypes.h"
#include "platform/ErrorNumbers.h"

namespace marchfield {

namespace {

// The time limit the game can keep: a day. Boards write 32767 or 32699 for "unlimited".
constexpr long kMostMinutes = 1440;

// The result is a view into the text passed in, so it must not outlive that text. Text of blanks
// and tabs alone gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can be.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// A whole number with an optional sign and blanks around it; nothing else.
std::optional<long> WholeNumber(std::string_view text) {
    text = Trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Nine digits at most keeps the value within a 32-bit long, so the loop below cannot overflow.
    // A sign on its own is empty by now and is refused too.
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return std::nullopt;
        value = value * 10 + (digit - '0');
    }
    return negative ? -value : value;
}

// Line `number` counted from 1; the empty text when the file is shorter.
const std::string& Line(const std::vector<std::string>& lines, std::size_t number) {
    // Static because the function returns a reference, which must stay valid after the call. The
    // number must be 1 or more.
    static const std::string kAbsent;
    return number <= lines.size() ? lines[number - 1] : kAbsent;
}

// The door's speed code from a real rate: 2400 is 0, 300 is 1, 1200 is 2, anything else 3.
std::string SpeedCode(std::string_view rate) {
    rate = Trimmed(rate);
    if (rate == "2400") return "0";
    if (rate == "300") return "1";
    if (rate == "1200") return "2";
    return "3";
}

std::string Minutes(long minutes) {
    // An "unlimited" 32767 comes out as 1440, and a negative time as 0.
    return std::to_string(std::clamp(minutes, 0L, kMostMinutes));
}

std::string CountOrZero(const std::string& text) {
    return Trimmed(text).empty() ? "0" : text;
}

// Pieces joined by one blank, the empty ones left out.
std::string Joined(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + " " + second;
}

bool IsBareNumber(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// DOOR.SYS line 1: COM0: for a local logon, COMn: (or COMn) for a caller's port.
bool IsComPort(std::string_view text) {
    text = Trimmed(text);
    if (text.ends_with(':')) text.remove_suffix(1);
    // The length test comes first: substr(3) needs at least three characters, and "COM" without a
    // digit is no port. "com2:" passes, since its colon is gone and the case is ignored.
    return text.size() > 3 && Upper(text.substr(0, 3)) == "COM" && IsBareNumber(text.substr(3));
}

// A rate the board gave, as the status bar shows it: digits only, no wider than the field.
std::string GivenSpeed(std::string_view text) {
    text = Trimmed(text);
    // IsBareNumber refuses empty text, so front() is reached only when there is a character to
    // look at.
    if (text.size() > 7 || !IsBareNumber(text) || text.front() == '0') return "";
    return std::string(text);
}

// The text begins with its verb so that the name of the file can stand before it: "has 1 line,
// fewer than the 11 of a DOOR32.SYS".
std::string TooFewLines(const std::vector<std::string>& lines, int wanted, const char* kind) {
    return "has " + std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines") +
           ", fewer than the " + std::to_string(wanted) + " of " + kind;
}

std::size_t WithoutTrailingEmptyLines(const std::vector<std::string>& lines) {
    std::size_t count = lines.size();
    while (count > 0 && Trimmed(lines[count - 1]).empty()) --count;
    return count;
}

CallerDropFile FromCallerInfo(const std::vector<std::string>& lines, int position) {
    if (lines.size() < 30) {
        throw DoorFailure{error::kInputPastEnd, position,
                          TooFewLines(lines, 30, "a caller-information file")};
    }
    CallerDropFile mapped;
    std::copy_n(lines.begin(), 30, mapped.callerInfo.begin());
    const std::string& port = mapped.callerInfo[28];
    // WWIV writes its port as a bare digit; Synchronet (36 lines) and x84 (35) always write COM1,
    // whatever the node's real line is.
    mapped.portUsable = !IsBareNumber(port) && !(lines.size() >= 35 && port == "COM1");
    if (lines.size() >= 35) mapped.node = Trimmed(Line(lines, 35));
    // Line 2's speed codes name few rates (WWIV writes 3 for all but four); WWIV and Synchronet
    // give the real rate on line 31 as well.
    mapped.speed = GivenSpeed(Line(lines, 31));
    return mapped;
}

CallerDropFile FromDoor32(const std::vector<std::string>& lines, bool callerHandedOver,
                          int position) {
    if (lines.size() < 11) {
        throw DoorFailure{error::kInputPastEnd, position, TooFewLines(lines, 11, "a DOOR32.SYS")};
    }
    const std::optional<long> commType = WholeNumber(Line(lines, 1));
    const std::optional<long> handle = WholeNumber(Line(lines, 2));
    const std::optional<long> security = WholeNumber(Line(lines, 8));
    const std::optional<long> timeLeft = WholeNumber(Line(lines, 9));
    if (!commType || !handle || !security || !timeLeft) {
        // Names the first bad line in file order, so a file with several faults reports the lowest
        // line number.
        const int bad = !commType ? 1 : !handle ? 2 : !security ? 8 : 9;
        throw DoorFailure{error::kInputPastEnd, position,
                          "is no DOOR32.SYS: line " + std::to_string(bad) + " is no whole number"};
    }

    CallerDropFile mapped;
    std::array<std::string, 30>& info = mapped.callerInfo;
    info[0] = Trimmed(Line(lines, 7)).empty() ? Line(lines, 6) : Line(lines, 7);
    info[1] = SpeedCode(Line(lines, 3));
    mapped.speed = GivenSpeed(Line(lines, 3));
    info[3] = Line(lines, 8);
    // WWIV gives the time left in seconds.
    const bool inSeconds = Upper(Line(lines, 4)).find("WWIV") != std::string::npos;
    // A WWIV file with 5400 gives 90 minutes. The division comes before the clamp, which would
    // otherwise cut the seconds to 1440.
    info[4] = Minutes(inSeconds ? *timeLeft / 60 : *timeLeft);
    const std::string emulation = Upper(Trimmed(Line(lines, 10)));
    const std::optional<long> emulationCode = WholeNumber(emulation);
    // A numeric emulation means colour from 1 upwards, so "0" is MONO; text means colour only when
    // it is ANSI in any case.
    info[5] = (emulationCode ? *emulationCode >= 1 : emulation == "ANSI") ? "COLOR" : "MONO";
    info[24] = "0";
    info[25] = "0";
    info[26] = "8N1";
    // Handles 0 to 2 are the standard streams, so they and negative values leave the socket at -1.
    // This has to be settled before the local logon test below reads it.
    if (*handle >= 3) mapped.socket = static_cast<int>(*handle);
    // Comm type 0 is a local logon only when no socket is named and the standard streams are not
    // the caller either: several boards write 0 for every caller.
    info[27] = (*commType == 0 && mapped.socket < 0 && !callerHandedOver) ? "LOCAL" : "REMOTE";
    mapped.portUsable = false;
    mapped.node = Trimmed(Line(lines, 11));
    return mapped;
}

CallerDropFile FromDoorSys(const std::vector<std::string>& lines, int position) {
    if (lines.size() < 31) {
        throw DoorFailure{error::kInputPastEnd, position, TooFewLines(lines, 31, "a DOOR.SYS")};
    }
    const std::optional<long> security = WholeNumber(Line(lines, 15));
    const std::optional<long> minutes = WholeNumber(Line(lines, 19));
    if (!IsComPort(Line(lines, 1))) {
        throw DoorFailure{error::kInputPastEnd, position,
                          "is no DOOR.SYS: line 1 names no COM port"};
    }
    if (!security || !minutes) {
        throw DoorFailure{
            error::kInputPastEnd, position,
            "is no DOOR.SYS: line " + std::string(!security ? "15" : "19") + " is no whole number"};
    }

    CallerDropFile mapped;
    std::array<std::string, 30>& info = mapped.callerInfo;
    info[0] = Trimmed(Line(lines, 10)).empty() ? Line(lines, 36) : Line(lines, 10);
    info[1] = SpeedCode(Line(lines, 2));
    mapped.speed = GivenSpeed(Line(lines, 2));
    info[2] = Line(lines, 11);
    info[3] = Line(lines, 15);
    info[4] = Minutes(*minutes);
    const bool graphics = Upper(Trimmed(Line(lines, 20))) == "GR";
    const bool ansi = Upper(Trimmed(Line(lines, 39))) == "Y";
    info[5] = graphics || ansi ? "COLOR" : "MONO";
    info[6] = Line(lines, 14);
    info[9] = Line(lines, 44);
    info[10] = Joined(Line(lines, 44), Line(lines, 17));
    info[17] = Joined(Line(lines, 17), Line(lines, 45));
    info[21] = Line(lines, 16);
    info[24] = CountOrZero(Line(lines, 28));
    info[25] = CountOrZero(Line(lines, 29));
    info[26] = Trimmed(Line(lines, 3)) == "7" ? "7E1" : "8N1";
    std::string port(Trimmed(Line(lines, 1)));
    if (port.ends_with(':')) port.pop_back();
    // Only the number 0 means local: "COM0:" gives LOCAL and "COM1:" gives REMOTE.
    info[27] = Upper(port) == "COM0" ? "LOCAL" : "REMOTE";
    // Shown on the status bar only: DOOR.SYS writers name COM1 for telnet callers too.
    info[28] = port;
    info[29] = Line(lines, 32);
    mapped.portUsable = false;
    mapped.node = Trimmed(Line(lines, 4));
    return mapped;
}

}  // namespace

DropFileKind KindOfDropFile(const std::vector<std::string>& lines) {
    // Blank lines at the end would otherwise hide a DOOR32.SYS, which is known by its length
    // alone.
    const std::size_t meaningful = WithoutTrailingEmptyLines(lines);
    if (meaningful == 11 || meaningful == 12) return DropFileKind::kDoor32;
    // Tested before the caller-information kind, whose rule of 30 lines or more would also accept
    // every DOOR.SYS.
    if (lines.size() >= 31 && IsComPort(Line(lines, 1))) return DropFileKind::kDoorSys;
    if (lines.size() >= 30) return DropFileKind::kCallerInfo;
    return DropFileKind::kFromContent;
}

CallerDropFile MapDropFile(DropFileKind kind, const std::vector<std::string>& lines,
                           bool callerHandedOver, int position) {
    switch (kind) {
        case DropFileKind::kCallerInfo:
            return FromCallerInfo(lines, position);
        case DropFileKind::kDoor32:
            return FromDoor32(lines, callerHandedOver, position);
        case DropFileKind::kDoorSys:
            return FromDoorSys(lines, position);
        case DropFileKind::kFromContent:
            break;
    }
    // Reached when the kind was never settled; the message gives the line count so the sysop can
    // see why no kind fitted.
    throw DoorFailure{error::kInputPastEnd, position,
                      "is of no known kind (" + std::to_string(lines.size()) +
                          (lines.size() == 1 ? " line" : " lines") +
                          "; a DOOR32.SYS has 11 or 12, a DOOR.SYS 31 or more with a COM port on "
                          "line 1, a caller-information file 30 or more)"};
}

}  // namespace marchfield
