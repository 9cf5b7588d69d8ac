/*
 * Feeds a regular file to a stream through one fixed buffer, which underflow refills once the
 * reader has used it up. The descriptor from Open lives until the destructor.
 */
#include "league/mail/PacketFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace marchfield::league {

PacketFileBuffer::~PacketFileBuffer() {
    if (fd_ >= 0) ::close(fd_);
}

bool PacketFileBuffer::Open(const std::string& path, std::string& failure) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat status;
    // The open does not wait on a FIFO, so the kind of file is checked here, on the descriptor
    // already held.
    if (fd_ >= 0 && (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(fd_);
        fd_ = -1;
        errno = EINVAL;
    }
    if (fd_ < 0) {
        failure = "'" + path + "' cannot be read: " + std::strerror(errno);
        return false;
    }
    return true;
}

PacketFileBuffer::int_type PacketFileBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (fd_ < 0) return traits_type::eof();
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR) continue;
        // The stream sees end of file either way; this flag tells a failed read from the real end.
        if (n < 0) readFailed_ = true;
        if (n <= 0) return traits_type::eof();
        setg(buffer_, buffer_, buffer_ + n);
        return traits_type::to_int_type(*gptr());
    }
}

}  // namespace marchfield::league
