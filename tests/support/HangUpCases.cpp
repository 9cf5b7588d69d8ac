/*
 * Supplies the table of hang-up cases and a real TCP pair to play some of them on. A line's kind
 * is sorted by IsPty and IsSocket, WaysToHangUp turns that into the list of ways, and Name gives
 * both enums the text that PrintTo streams. SmallLoopback stands apart: it hands its caller two
 * connected descriptors to own and close.
 */
#include "support/HangUpCases.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace marchfield::test {

const char* Name(HangUpLine line) {
    switch (line) {
        case HangUpLine::kDevicePty:
            return "DevicePty";
        case HangUpLine::kStdioPipes:
            return "StdioPipes";
        case HangUpLine::kStdioPty:
            return "StdioPty";
        case HangUpLine::kDecodedSocket:
            return "DecodedSocket";
        case HangUpLine::kRawTelnetSocket:
            return "RawTelnetSocket";
        case HangUpLine::kListen:
            return "Listen";
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return "?";
}

const char* Name(HangUpWay way) {
    switch (way) {
        case HangUpWay::kClose:
            return "Close";
        case HangUpWay::kReset:
            return "Reset";
        case HangUpWay::kHalfClose:
            return "HalfClose";
        case HangUpWay::kEio:
            return "Eio";
        case HangUpWay::kStdinClosed:
            return "StdinClosed";
        case HangUpWay::kStopsReading:
            return "StopsReading";
    }
    return "?";
}

void PrintTo(HangUpLine line, std::ostream* out) {
    *out << Name(line);
}

void PrintTo(HangUpWay way, std::ostream* out) {
    *out << Name(way);
}

bool IsPty(HangUpLine line) {
    return line == HangUpLine::kDevicePty || line == HangUpLine::kStdioPty;
}

bool IsSocket(HangUpLine line) {
    return line == HangUpLine::kDecodedSocket || line == HangUpLine::kRawTelnetSocket ||
           line == HangUpLine::kListen;
}

// The pipes have no test of their own: they are what is left after the other two, so a new kind of
// line gets the pipes' ways unless IsPty or IsSocket learns it.
std::vector<HangUpWay> WaysToHangUp(HangUpLine line) {
    if (IsPty(line)) return {HangUpWay::kClose, HangUpWay::kEio};
    if (IsSocket(line)) return {HangUpWay::kClose, HangUpWay::kReset, HangUpWay::kHalfClose};
    return {HangUpWay::kClose, HangUpWay::kStdinClosed, HangUpWay::kStopsReading};
}

// A failed ASSERT leaves only this function, so the test has to check for a fatal failure before
// it uses the descriptors.
void SmallLoopback(int& doorEnd, int& callerEnd) {
    const int small = 4096;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // Set before listen, because the accepted socket inherits its receive buffer from the
    // listener.
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // The port was bound as 0, so the kernel chose one; this reads it back for connect.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    doorEnd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(doorEnd, 0);
    setsockopt(doorEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // The kernel completes the connection into the listener's backlog, so one thread can connect
    // first and accept afterwards.
    ASSERT_EQ(connect(doorEnd, reinterpret_cast<sockaddr*>(&address), size), 0);
    callerEnd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(callerEnd, 0);
    close(listener);
}

}  // namespace marchfield::test
