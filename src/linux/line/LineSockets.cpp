#include "linux/line/LineSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "linux/OwnDescriptors.h"
#include "platform/ErrorNumbers.h"

namespace marchfield {

namespace {

SocketResult Failure(std::string message) {
    SocketResult result;
    result.error = error::kDeviceUnavailable;
    result.message = std::move(message);
    return result;
}

std::string SystemError(int errnoValue) {
    return std::strerror(errnoValue);
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 5 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// The numeric address and port of a socket address, "[::1]:23" for IPv6.
std::string AddressText(const sockaddr* address) {
    char host[NI_MAXHOST] = "";
    char port[NI_MAXSERV] = "";
    const socklen_t size =
        address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (getnameinfo(address, size, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    if (address->sa_family == AF_INET6) return std::string("[") + host + "]:" + port;
    return std::string(host) + ":" + port;
}

std::string LocalAddressText(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "?";
    return AddressText(reinterpret_cast<sockaddr*>(&address));
}

// The addresses a host and port stand for, numeric only when `numeric` (a listening address is
// never looked up by name).
addrinfo* Resolve(const std::string& host, const std::string& port, bool passive, int& status) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE | AI_NUMERICHOST : 0);
    addrinfo* found = nullptr;
    status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    return status == 0 ? found : nullptr;
}

// One connect() to `address`, given at most `timeoutMs`; the errno of the failure, 0 on success.
int ConnectOnce(int fd, const addrinfo& address, int timeoutMs) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return errno;
        pollfd wait{fd, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&wait, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) return ETIMEDOUT;
        int failure = 0;
        socklen_t size = sizeof failure;
        if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) return errno;
        if (failure != 0) return failure;
    }
    fcntl(fd, F_SETFL, flags);
    return 0;
}

// What came of trying each address a host and port stand for.
struct AddressAttempt {
    int fd = -1;          // the socket of the first address taken, the door's own; -1 for none
    int lookup = 0;       // getaddrinfo's status: not 0 when the name stands for no address
    int lastError = 0;    // the errno of the last address that failed
    std::string address;  // the address taken, as AddressText gives it
};

// Gives `take` a fresh close-on-exec socket for each address in turn, until it takes one (it
// returns 0, or the errno of its failure). A listening address is never looked up by name
// (`passive`).
AddressAttempt TryEachAddress(const std::string& host, const std::string& port, bool passive,
                              const std::function<int(int fd, const addrinfo& address)>& take) {
    AddressAttempt attempt;
    addrinfo* found = Resolve(host, port, passive, attempt.lookup);
    if (found == nullptr) return attempt;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const int fd =
            socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            attempt.lastError = errno;
            continue;
        }
        attempt.lastError = take(fd, *address);
        if (attempt.lastError == 0) {
            attempt.fd = KeepAsOwn(fd);
            attempt.address = AddressText(address->ai_addr);
            break;
        }
        close(fd);
    }
    freeaddrinfo(found);
    return attempt;
}

}  // namespace

bool SplitHostPort(const std::string& text, const std::string& defaultHost, std::string& host,
                   std::string& port) {
    if (!defaultHost.empty() && AllDigits(text)) {
        host = defaultHost;
        port = text;
    } else if (text.starts_with('[')) {
        const std::size_t close = text.find("]:");
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    return !host.empty() && AllDigits(port) && std::stol(port) <= 65535;
}

SocketResult TakeInheritedSocket(int fd) {
    const std::string name = "descriptor " + std::to_string(fd);
    // A number the board did not pass is nothing, even where the door has a descriptor of its own.
    const int descriptorFlags = HandedOver(fd) ? fcntl(fd, F_GETFD) : -1;
    if (descriptorFlags < 0) return Failure(name + " is not open");
    struct stat node {};
    if (fstat(fd, &node) != 0 || !S_ISSOCK(node.st_mode)) {
        return Failure(name + " is not a socket");
    }
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
        return Failure(name + " is not a stream socket");
    }
    fcntl(fd, F_SETFD, descriptorFlags | FD_CLOEXEC);
    SocketResult result;
    result.fd = fd;
    result.peer = name;
    return result;
}

SocketResult ConnectTo(const std::string& hostPort, int timeoutMs) {
    std::string host, port;
    if (!SplitHostPort(hostPort, "", host, port)) {
        return Failure("\"" + hostPort + "\" is not HOST:PORT");
    }
    const AddressAttempt attempt =
        TryEachAddress(host, port, false, [timeoutMs](int fd, const addrinfo& address) {
            return ConnectOnce(fd, address, timeoutMs);
        });
    if (attempt.lookup != 0) {
        return Failure("cannot find " + host + ": " + gai_strerror(attempt.lookup));
    }
    if (attempt.fd < 0) {
        return Failure("cannot connect to " + hostPort + ": " + SystemError(attempt.lastError));
    }
    SocketResult result;
    result.fd = attempt.fd;
    result.peer = attempt.address;
    return result;
}

SocketResult ListenOn(const std::string& addressPort, std::string& bound) {
    std::string host, port;
    if (!SplitHostPort(addressPort, "127.0.0.1", host, port)) {
        return Failure("\"" + addressPort + "\" is not [ADDRESS:]PORT");
    }
    const AddressAttempt attempt =
        TryEachAddress(host, port, true, [](int fd, const addrinfo& address) {
            // A door run again right after a call must not wait for the old connection to time
            // out.
            const int on = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            return bind(fd, address.ai_addr, address.ai_addrlen) == 0 && listen(fd, 1) == 0 ? 0
                                                                                            : errno;
        });
    if (attempt.lookup != 0) {
        return Failure("cannot listen on " + addressPort + ": " + gai_strerror(attempt.lookup));
    }
    if (attempt.fd < 0) {
        return Failure("cannot listen on " + host + ":" + port + ": " +
                       SystemError(attempt.lastError));
    }
    SocketResult result;
    result.fd = attempt.fd;
    bound = LocalAddressText(result.fd);
    return result;
}

SocketResult AcceptOne(int listener, const AcceptStops& stops) {
    SocketResult result;
    // A keyboard that is gone (its terminal closed) is no longer watched: it would poll ready
    // for ever.
    int keyboard = stops.keyboardFd;
    for (;;) {
        pollfd watched[3] = {
            {listener, POLLIN, 0}, {keyboard, POLLIN, 0}, {stops.wakeFd, POLLIN, 0}};
        const int ready = poll(watched, 3, -1);
        if (ready < 0 && errno != EINTR) {
            result = Failure(std::string("waiting for a caller failed: ") + SystemError(errno));
            break;
        }
        if ((watched[2].revents & POLLIN) != 0 && stops.drain) stops.drain();
        if (stops.stopped && stops.stopped()) {
            result = Failure("no caller came: the door was asked to end");
            result.error = error::kSysopGaveUp;
            break;
        }
        if (ready < 0) continue;
        if ((watched[1].revents & POLLIN) != 0) {
            char typed[64];
            const ssize_t got = read(keyboard, typed, sizeof typed);
            if (got > 0 && (std::memchr(typed, 3, static_cast<std::size_t>(got)) != nullptr ||
                            std::memchr(typed, 27, static_cast<std::size_t>(got)) != nullptr)) {
                result = Failure("no caller came: the sysop stopped waiting");
                result.error = error::kSysopGaveUp;
                break;
            }
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) keyboard = -1;
        } else if ((watched[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            keyboard = -1;
        }
        if ((watched[0].revents & POLLIN) == 0) continue;
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (fd >= 0) {
            result.fd = KeepAsOwn(fd);
            result.peer = AddressText(reinterpret_cast<sockaddr*>(&peer));
            break;
        }
        // A caller who gave up between the knock and the accept is not the end of the wait.
        if (errno == ECONNABORTED || errno == EINTR || errno == EAGAIN) continue;
        result = Failure(std::string("accepting a caller failed: ") + SystemError(errno));
        break;
    }
    close(listener);
    return result;
}

SocketResult AcceptOne(int listener, int keyboardFd) {
    AcceptStops stops;
    stops.keyboardFd = keyboardFd;
    return AcceptOne(listener, stops);
}

}  // namespace marchfield
