// The sockets a caller's line can be: one the board hands over by its number, one the door opens
// to the board's server, and one the door accepts on a port of its own. Each failure comes back as
// the door's error number with a sentence for the sysop.
#pragma once

#include <functional>
#include <string>

namespace marchfield {

struct SocketResult {
    int fd = -1;          // the connected socket, close-on-exec; -1 on failure
    int error = 0;        // the door's error number of the failure, 0 on success
    std::string message;  // what failed, for the sysop
    std::string peer;     // where the socket leads, for the start-up note
};

// A host and port as "HOST:PORT", "[V6ADDRESS]:PORT" or, where a default host is given, "PORT".
// False when the text is not one.
bool SplitHostPort(const std::string& text, const std::string& defaultHost, std::string& host,
                   std::string& port);

// Checks that `fd` is an open stream socket (TCP or Unix) and marks it close-on-exec, so that the
// sysop's shell does not keep the caller's connection alive.
SocketResult TakeInheritedSocket(int fd);

// A TCP connection to "HOST:PORT", waited for at most `timeoutMs`.
SocketResult ConnectTo(const std::string& hostPort, int timeoutMs);

// A listening TCP socket on "[ADDR:]PORT" (address 127.0.0.1 unless one is given). `bound` is
// set to the address and port it listens on (the port the system chose for port 0).
SocketResult ListenOn(const std::string& addressPort, std::string& bound);

// What else ends the wait for a caller: the sysop typing Ctrl-C or ESC on `keyboardFd` (a raw
// terminal), and `stopped` coming true once `wakeFd` (the signals' wake-up pipe, emptied by
// `drain`) turns readable or a signal interrupts the wait. -1 and empty functions for none.
struct AcceptStops {
    int keyboardFd = -1;
    int wakeFd = -1;
    std::function<void()> drain;
    std::function<bool()> stopped;
};

// Waits for one caller on `listener` and closes the listener. A wait ended by the stops is
// error::kSysopGaveUp.
SocketResult AcceptOne(int listener, const AcceptStops& stops = {});
// The same, stopped only by Ctrl-C or ESC on `keyboardFd` (-1: nothing stops it).
SocketResult AcceptOne(int listener, int keyboardFd);

}  // namespace marchfield
