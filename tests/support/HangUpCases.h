// The ways a caller goes away, on every kind of line a board hands the door: one list of cases for
// the test of the wait's watch on the line and for the real door's end to end.
#pragma once

#include <ostream>
#include <vector>

namespace marchfield::test {

// The kinds of line: a serial device (a pseudo-terminal), the standard streams as pipes or as a
// pseudo-terminal, a socket handed over (decoded or raw telnet), and a port the door listens on.
enum class HangUpLine {
    kDevicePty,
    kStdioPipes,
    kStdioPty,
    kDecodedSocket,
    kRawTelnetSocket,
    kListen
};
// Closing every end, a reset, a half close, a write that finds the caller gone (EIO on a
// pseudo-terminal), the board's end of standard input closed, the board no longer reading.
enum class HangUpWay { kClose, kReset, kHalfClose, kEio, kStdinClosed, kStopsReading };

inline constexpr HangUpLine kEveryHangUpLine[] = {
    HangUpLine::kDevicePty,     HangUpLine::kStdioPipes,      HangUpLine::kStdioPty,
    HangUpLine::kDecodedSocket, HangUpLine::kRawTelnetSocket, HangUpLine::kListen};

const char* Name(HangUpLine line);
const char* Name(HangUpWay way);
// Failure messages name the case's parts as the test names do.
void PrintTo(HangUpLine line, std::ostream* out);
void PrintTo(HangUpWay way, std::ostream* out);

bool IsPty(HangUpLine line);
bool IsSocket(HangUpLine line);
// The ways the caller can go away on `line`.
std::vector<HangUpWay> WaysToHangUp(HangUpLine line);

// A loopback connection with small buffers on both sides, so that a caller who stops reading
// fills it with little. The door's end is the connecting one.
void SmallLoopback(int& doorEnd, int& callerEnd);

}  // namespace marchfield::test
