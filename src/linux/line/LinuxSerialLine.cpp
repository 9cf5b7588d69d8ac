#include "linux/line/LinuxSerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "linux/OwnDescriptors.h"
#include "linux/line/NeverTheCallersLine.h"
#include "platform/ErrorNumbers.h"

namespace marchfield {

namespace {

// The modem status and control registers' bits, so that the door reads the line as it would read
// a UART's registers.
constexpr int kClearToSend = 0x10;
constexpr int kDataSetReady = 0x20;
constexpr int kRingIndicator = 0x40;
constexpr int kRequestToSend = 0x02;

struct SpeedCode {
    long bitsPerSecond;
    speed_t code;
};

// Speed 0 is left out on purpose: on a tty it means "hang up".
constexpr SpeedCode kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},   {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600}, {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

bool SpeedFor(long bitsPerSecond, speed_t& code) {
    for (const SpeedCode& speed : kSpeeds) {
        if (speed.bitsPerSecond == bitsPerSecond) {
            code = speed.code;
            return true;
        }
    }
    return false;
}

int OpenErrorNumber(int errnoValue) {
    switch (errnoValue) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return error::kFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return error::kPathAccess;
        default:
            return error::kDeviceUnavailable;
    }
}

// The framing the door asked for as control flags; false for one a tty cannot carry.
bool FramingFlags(const LineSettings& settings, tcflag_t& flags) {
    flags = 0;
    switch (settings.dataBits) {
        case 5:
            flags |= CS5;
            break;
        case 6:
            flags |= CS6;
            break;
        case 7:
            flags |= CS7;
            break;
        case 8:
            flags |= CS8;
            break;
        default:
            return false;
    }
    switch (settings.parity) {
        case 'N':
            break;
        case 'E':
            flags |= PARENB;
            break;
        case 'O':
            flags |= PARENB | PARODD;
            break;
        default:
            return false;
    }
    switch (settings.stopBits) {
        case 1:
            break;
        case 2:
            flags |= CSTOPB;
            break;
        default:
            return false;
    }
    return true;
}

// Raw bytes both ways: no echo, no translation, no signals, no flow control. CLOCAL keeps a
// missing carrier from blocking reads and writes (the door watches the carrier itself), and HUPCL
// is cleared so that closing the line never drops DTR under the BBS.
void MakeRaw(termios& mode, tcflag_t framing, speed_t speed) {
    mode.c_iflag &= ~static_cast<tcflag_t>(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                           IXOFF | IXANY | IMAXBEL | INPCK | IUCLC);
    // A break on the line is noise, not a caller's key.
    mode.c_iflag |= IGNBRK;
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    mode.c_cflag |= framing | CREAD | CLOCAL;
    // One byte satisfies a read: with VMIN 0 an empty non-blocking read would look like a hang-up.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    cfsetispeed(&mode, speed);
    cfsetospeed(&mode, speed);
}

// A pseudo-terminal has no wire: it always carries eight bits without parity, whatever framing
// the BBS's caller record names, so there only the speed is held to what was asked.
bool SettingsTook(const termios& mode, tcflag_t framing, speed_t speed, bool hasWire) {
    if (cfgetospeed(&mode) != speed || cfgetispeed(&mode) != speed) return false;
    const tcflag_t mask = CSIZE | PARENB | PARODD | CSTOPB;
    return !hasWire || (mode.c_cflag & mask) == framing;
}

}  // namespace

std::string SerialDevicePath(const std::string& port) {
    if (port.size() == 4 && port.compare(0, 3, "COM") == 0 && port[3] >= '1' && port[3] <= '4') {
        return "/dev/ttyS" + std::string(1, static_cast<char>(port[3] - 1));
    }
    if (!port.empty() && port[0] == '/') return port;
    return "";
}

LinuxSerialLine::~LinuxSerialLine() {
    Close();
}

int LinuxSerialLine::Open(const LineSettings& settings) {
    Close();
    const std::string path = SerialDevicePath(settings.port);
    if (path.empty()) return error::kDeviceUnavailable;
    speed_t speed = 0;
    tcflag_t framing = 0;
    if (!SpeedFor(settings.speed, speed) || !FramingFlags(settings, framing)) {
        return error::kDeviceUnavailable;
    }

    // Only a character device is ever opened: the name comes from a drop file, and opening a
    // FIFO or a regular file read-write is not something a line name should be able to do.
    struct stat node {};
    if (stat(path.c_str(), &node) != 0) return OpenErrorNumber(errno);
    if (!S_ISCHR(node.st_mode)) return error::kDeviceUnavailable;
    if (IsNeverTheCallersLine(node.st_rdev)) return error::kDeviceUnavailable;

    // Without O_NOCTTY a door started without a controlling terminal would take the caller's line
    // as its own and get the caller's hang-up as a signal.
    const int fd = KeepAsOwn(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (fd < 0) return OpenErrorNumber(errno);
    // The name may have been pointed elsewhere since it was looked at: what was opened counts.
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || IsNeverTheCallersLine(opened.st_rdev)) {
        ::close(fd);
        return error::kDeviceUnavailable;
    }

    termios mode{};
    if (tcgetattr(fd, &mode) != 0) {
        ::close(fd);
        return error::kDeviceUnavailable;
    }
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) == 0) {
        hasModemLines_ = true;
    } else if (errno == ENOTTY || errno == EINVAL) {
        // A pseudo-terminal: no modem lines, its line is up until the peer hangs up.
        hasModemLines_ = false;
        shadowControl_ = kDataTerminalReady | kRequestToSend;
    } else {
        ::close(fd);
        return error::kDeviceUnavailable;
    }

    termios original = mode;
    MakeRaw(mode, framing, speed);
    // tcsetattr reports success when any part took, so the device is asked what it now holds.
    termios applied{};
    if (tcsetattr(fd, TCSANOW, &mode) != 0 || tcgetattr(fd, &applied) != 0 ||
        !SettingsTook(applied, framing, speed, hasModemLines_)) {
        // A line that could not be taken is left as it was found, except that this close must
        // not hang up a caller the BBS still has.
        original.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        tcsetattr(fd, TCSANOW, &original);
        ::close(fd);
        hasModemLines_ = false;
        return error::kDeviceUnavailable;
    }
    fd_ = fd;
    hungUp_ = false;
    readFailed_ = false;
    bufferStart_ = bufferEnd_ = 0;
    return 0;
}

bool LinuxSerialLine::Fill() {
    if (fd_ < 0 || hungUp_) return false;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        if (got > 0) {
            bufferStart_ = 0;
            bufferEnd_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            hungUp_ = true;  // a hung-up tty reads end-of-file
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        if (errno == EIO) {
            hungUp_ = true;  // the peer closed its end, or the adapter went away
            return false;
        }
        readFailed_ = true;
        return false;
    }
}

bool LinuxSerialLine::ByteWaiting() {
    // A failed read is handed to the door by ReadByte.
    return bufferStart_ < bufferEnd_ || readFailed_;
}

int LinuxSerialLine::ReadByte() {
    if (bufferStart_ < bufferEnd_) return buffer_[bufferStart_++];
    readFailed_ = false;
    return -1;
}

void LinuxSerialLine::ReadReady(short revents) {
    if (fd_ < 0 || hungUp_ || revents == 0) return;
    // Bytes still waiting are read before a hang-up counts: the caller's last keys are not lost.
    if ((revents & POLLIN) != 0 && bufferStart_ >= bufferEnd_ && !readFailed_) {
        Fill();
        return;
    }
    if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (revents & POLLIN) == 0) hungUp_ = true;
}

void LinuxSerialLine::WriteReady(short revents) {
    if (fd_ >= 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp_ = true;
}

void LinuxSerialLine::HangUpReady(short revents) {
    if (fd_ >= 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hungUp_ = true;
}

long LinuxSerialLine::WriteSome(std::string_view bytes) {
    if (fd_ < 0 || hungUp_) return -1;
    for (;;) {
        const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
        if (put >= 0) return static_cast<long>(put);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno == EIO || errno == EPIPE) hungUp_ = true;
        return -1;
    }
}

int LinuxSerialLine::ReadModemStatus() {
    if (fd_ < 0) return -1;
    if (hungUp_) return 0;
    if (!hasModemLines_) return kCarrierDetect | kDataSetReady | kClearToSend;
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0) {
        if (errno != EIO) return -1;
        hungUp_ = true;
        return 0;
    }
    int status = 0;
    if ((lines & TIOCM_CTS) != 0) status |= kClearToSend;
    if ((lines & TIOCM_DSR) != 0) status |= kDataSetReady;
    if ((lines & TIOCM_RNG) != 0) status |= kRingIndicator;
    if ((lines & TIOCM_CAR) != 0) status |= kCarrierDetect;
    return status;
}

int LinuxSerialLine::ReadModemControl() {
    if (fd_ < 0) return -1;
    if (!hasModemLines_) return shadowControl_;
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0) return -1;
    int control = 0;
    if ((lines & TIOCM_DTR) != 0) control |= kDataTerminalReady;
    if ((lines & TIOCM_RTS) != 0) control |= kRequestToSend;
    return control;
}

// Only DTR follows the byte written: RTS is the driver's, and the door changes no other line.
bool LinuxSerialLine::WriteModemControl(int value) {
    if (fd_ < 0) return false;
    if (!hasModemLines_) {
        shadowControl_ = value & (kDataTerminalReady | kRequestToSend);
        return true;
    }
    int dtr = TIOCM_DTR;
    const unsigned long request = (value & kDataTerminalReady) != 0 ? TIOCMBIS : TIOCMBIC;
    return ioctl(fd_, request, &dtr) == 0;
}

void LinuxSerialLine::Close() {
    if (fd_ >= 0) ::close(fd_);  // HUPCL is cleared, so DTR stays up for the BBS
    fd_ = -1;
    hasModemLines_ = false;
    hungUp_ = false;
    readFailed_ = false;
    bufferStart_ = bufferEnd_ = 0;
}

}  // namespace marchfield
