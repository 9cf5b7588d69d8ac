// The caller's line on a real tty: a pseudo-terminal whose slave the line opens by its path, the
// test playing the caller on the master.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "linux/line/LinuxSerialLine.h"
#include "platform/ErrorNumbers.h"
#include "support/PtyPeer.h"

namespace marchfield::test {
namespace {

std::string AllByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    return bytes;
}

LineSettings Settings(const std::string& port, long speed = 2400, char parity = 'N',
                      int dataBits = 8, int stopBits = 1) {
    LineSettings settings;
    settings.port = port;
    settings.speed = speed;
    settings.parity = parity;
    settings.dataBits = dataBits;
    settings.stopBits = stopBits;
    return settings;
}

// One wait of the platform's on the line: poll, then what poll found handed to the line.
void WaitOnce(LinuxSerialLine& line, int milliseconds) {
    pollfd input{line.PollDescriptor(), POLLIN, 0};
    if (poll(&input, input.fd >= 0 ? 1 : 0, milliseconds) > 0) line.ReadReady(input.revents);
}

// Writes to the line the way the door's wait does: what the line takes at once, the rest as
// poll() finds room. The number of bytes the first write took, or -1 once the line refused, or
// made no room within a generous deadline.
long WriteThroughWaits(LinuxSerialLine& line, std::string_view bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    long first = -1;
    while (!bytes.empty() || first < 0) {
        const long put = line.WriteSome(bytes);
        if (put < 0) return -1;
        if (first < 0) first = put;
        bytes.remove_prefix(static_cast<std::size_t>(put));
        if (bytes.empty()) break;
        if (std::chrono::steady_clock::now() > deadline) return -1;
        pollfd room{line.WriteDescriptor(), POLLOUT, 0};
        poll(&room, 1, 100);
    }
    return first;
}

// Reads from the line the way the door's wait does: poll its descriptor, then take what is
// waiting, until `count` bytes came or a generous deadline passed.
std::string ReadFromLine(LinuxSerialLine& line, std::size_t count) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        while (line.ByteWaiting()) {
            const int byte = line.ReadByte();
            if (byte < 0) return got;
            got += static_cast<char>(byte);
        }
        WaitOnce(line, 100);
    }
    return got;
}

termios ModeOf(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios mode{};
    EXPECT_GE(fd, 0);
    EXPECT_EQ(tcgetattr(fd, &mode), 0);
    close(fd);
    return mode;
}

// Puts the device back in the cooked mode a fresh terminal has (echo, line editing, CR to NL,
// flow control, hang-up on close), so that the line has to make it raw itself.
void MakeCooked(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(fd, &mode), 0);
    mode.c_iflag |= ICRNL | IXON | ISTRIP;
    mode.c_oflag |= OPOST | ONLCR;
    mode.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    mode.c_cflag |= HUPCL;
    mode.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &mode), 0);
    close(fd);
}

class SerialLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeCooked(peer.SlavePath());
        ASSERT_EQ(line.Open(Settings(peer.SlavePath())), 0);
    }

    PtyPeer peer;
    LinuxSerialLine line;
};

TEST_F(SerialLineTest, EveryByteValuePassesBothWaysUnchanged) {
    const std::string bytes = AllByteValues();
    peer.Send(bytes);
    EXPECT_EQ(ReadFromLine(line, bytes.size()), bytes);

    ASSERT_EQ(WriteThroughWaits(line, bytes), static_cast<long>(bytes.size()));
    ASSERT_TRUE(peer.WaitFor(bytes));
    EXPECT_EQ(peer.Received(), bytes);
}

TEST_F(SerialLineTest, NothingWaitingIsNotAByte) {
    EXPECT_FALSE(line.ByteWaiting());
    peer.Send("x");
    EXPECT_EQ(ReadFromLine(line, 1), "x");
    EXPECT_FALSE(line.ByteWaiting());
}

// More than the pseudo-terminal holds: a write takes what fits without waiting, and the next goes
// on where it stopped.
TEST_F(SerialLineTest, LongWriteTakesWhatFitsAndLosesNothing) {
    std::string bytes;
    for (int i = 0; i < 300'000; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
    std::thread caller([&] { peer.WaitFor(bytes, std::chrono::seconds(60)); });
    const long first = WriteThroughWaits(line, bytes);
    caller.join();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, static_cast<long>(bytes.size()));
    EXPECT_TRUE(peer.WaitForQuiet(std::chrono::milliseconds(100), std::chrono::seconds(20)));
    EXPECT_EQ(peer.Received(), bytes);
}

TEST_F(SerialLineTest, CarrierAndControlOnALineWithoutModemLines) {
    const int status = line.ReadModemStatus();
    ASSERT_GE(status, 0);
    EXPECT_NE(status & SerialLine::kCarrierDetect, 0);

    const int control = line.ReadModemControl();
    ASSERT_GE(control, 0);
    EXPECT_TRUE(line.WriteModemControl(control | SerialLine::kDataTerminalReady));
    EXPECT_EQ(line.ReadModemControl() & SerialLine::kDataTerminalReady,
              SerialLine::kDataTerminalReady);
    EXPECT_GE(line.PollDescriptor(), 0);
}

// The hang-up is seen whichever the door looks at first: the carrier or the caller's bytes.
TEST_F(SerialLineTest, CarrierIsLostOnceThePeerHangsUp) {
    for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "read first" : "carrier first");
        PtyPeer caller;
        LinuxSerialLine callerLine;
        MakeCooked(caller.SlavePath());
        ASSERT_EQ(callerLine.Open(Settings(caller.SlavePath())), 0);
        ASSERT_NE(callerLine.ReadModemStatus() & SerialLine::kCarrierDetect, 0);

        caller.HangUp();
        // The wait learns of the hang-up from poll(), and the line remembers it.
        WaitOnce(callerLine, 10'000);
        if (readFirst) {
            EXPECT_FALSE(callerLine.ByteWaiting());
        }
        EXPECT_EQ(callerLine.ReadModemStatus() & SerialLine::kCarrierDetect, 0);
        EXPECT_EQ(callerLine.ReadModemStatus() & SerialLine::kCarrierDetect, 0);  // remembered
        EXPECT_EQ(callerLine.PollDescriptor(), -1);
        EXPECT_FALSE(callerLine.ByteWaiting());
        EXPECT_EQ(callerLine.WriteSome("lost"), -1);
        // DTR is still raised at the end of the run, after the carrier dropped.
        const int control = callerLine.ReadModemControl();
        ASSERT_GE(control, 0);
        EXPECT_TRUE(callerLine.WriteModemControl(control | SerialLine::kDataTerminalReady));
    }
}

// A pseudo-terminal takes the speed but always carries eight bits without parity: the framing a
// caller record names (7E1 is the usual default) still opens it.
TEST_F(SerialLineTest, OpensRawWithTheSpeedAsked) {
    struct Case {
        long speed;
        char parity;
        int dataBits;
        int stopBits;
        speed_t code;
    };
    const Case cases[] = {
        {300, 'N', 8, 1, B300},       {1200, 'E', 7, 1, B1200},   {2400, 'N', 8, 1, B2400},
        {9600, 'E', 7, 1, B9600},     {19200, 'O', 8, 2, B19200}, {57600, 'N', 8, 1, B57600},
        {115200, 'N', 8, 1, B115200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        line.Close();
        MakeCooked(peer.SlavePath());
        ASSERT_EQ(line.Open(Settings(peer.SlavePath(), c.speed, c.parity, c.dataBits, c.stopBits)),
                  0);
        const termios mode = ModeOf(peer.SlavePath());
        EXPECT_EQ(cfgetospeed(&mode), c.code);
        EXPECT_EQ(cfgetispeed(&mode), c.code);
        EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        // Closing must not drop DTR under the BBS, and a missing carrier must not block I/O.
        EXPECT_EQ(mode.c_cflag & HUPCL, 0u);
        EXPECT_EQ(mode.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(mode.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(mode.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
        EXPECT_EQ(mode.c_oflag & OPOST, 0u);
        EXPECT_EQ(mode.c_cc[VMIN], 1);
    }
    // Seven-bit framing on a pseudo-terminal still carries every byte as it is.
    line.Close();
    ASSERT_EQ(line.Open(Settings(peer.SlavePath(), 2400, 'E', 7, 1)), 0);
    const std::string bytes = AllByteValues();
    peer.Send(bytes);
    EXPECT_EQ(ReadFromLine(line, bytes.size()), bytes);
}

TEST_F(SerialLineTest, SettingsTheDeviceCannotTakeDoNotOpen) {
    const LineSettings cases[] = {
        Settings(peer.SlavePath(), 1234),
        Settings(peer.SlavePath(), 0),  // speed 0 would hang the caller up
        Settings(peer.SlavePath(), 230400),
        Settings(peer.SlavePath(), -2400),
        Settings(peer.SlavePath(), 2400, 'X'),
        Settings(peer.SlavePath(), 2400, 'N', 9),
        Settings(peer.SlavePath(), 2400, 'N', 8, 3),
    };
    for (const LineSettings& settings : cases) {
        SCOPED_TRACE(std::to_string(settings.speed) + settings.parity +
                     std::to_string(settings.dataBits) + std::to_string(settings.stopBits));
        EXPECT_EQ(line.Open(settings), error::kDeviceUnavailable);
        EXPECT_FALSE(line.IsOpen());
        EXPECT_EQ(line.PollDescriptor(), -1);
    }
}

TEST_F(SerialLineTest, CloseLeavesTheLineClosed) {
    line.Close();
    EXPECT_FALSE(line.IsOpen());
    EXPECT_EQ(line.PollDescriptor(), -1);
    EXPECT_EQ(line.ReadModemStatus(), -1);
    EXPECT_EQ(line.WriteSome("x"), -1);
    EXPECT_FALSE(line.ByteWaiting());
}

TEST(SerialDevicePath, PortNamesAndPaths) {
    const std::pair<std::string, std::string> cases[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"COM3", "/dev/ttyS2"},
        {"COM4", "/dev/ttyS3"},
        {"COM5", ""},
        {"COM0", ""},
        {"com1", ""},
        {"COM1 ", ""},
        {"COM", ""},
        {"bad", ""},
        {"", ""},
        {"dev/ttyS0", ""},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const auto& [port, path] : cases) EXPECT_EQ(SerialDevicePath(port), path) << port;
}

TEST(SerialLineOpen, NamesThatCannotBeOpenedGiveTheirErrorNumbers) {
    char folder[] = "/tmp/marchfield-line-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string plainFile = std::string(folder) + "/plain";
    std::FILE* file = std::fopen(plainFile.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);

    const std::pair<std::string, int> cases[] = {
        {"COM5", error::kDeviceUnavailable},
        {"bad", error::kDeviceUnavailable},
        {"", error::kDeviceUnavailable},
        {"/dev/null", error::kDeviceUnavailable},  // a device, but not a terminal
        {folder, error::kDeviceUnavailable},
        {plainFile, error::kDeviceUnavailable},
        {std::string(folder) + "/missing", error::kFileNotFound},
        {plainFile + "/below", error::kFileNotFound},
    };
    LinuxSerialLine line;
    for (const auto& [port, number] : cases) {
        EXPECT_EQ(line.Open(Settings(port)), number) << port;
        EXPECT_FALSE(line.IsOpen()) << port;
    }
    unlink(plainFile.c_str());
    rmdir(folder);
}

// The sysop's own terminal and the multiplexer are never the caller's line, by whatever name.
TEST(SerialLineOpen, TheSysopsOwnTerminalIsNeverTheLine) {
    const std::pair<std::string, int> names[] = {
        {"/dev/tty", error::kDeviceUnavailable},
        {"/dev/ptmx", error::kDeviceUnavailable},
        {"/dev/pts/ptmx", error::kDeviceUnavailable},
    };
    LinuxSerialLine line;
    for (const auto& [port, number] : names) {
        EXPECT_EQ(line.Open(Settings(port)), number) << port;
        EXPECT_FALSE(line.IsOpen()) << port;
    }

    // A terminal on one of the standard streams is the sysop's; the same kind of device elsewhere
    // is a caller's.
    for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE(standard);
        PtyPeer sysop;
        const int saved = dup(standard);
        ASSERT_GE(saved, 0);
        const int terminal = open(sysop.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0);
        ASSERT_EQ(dup2(terminal, standard), standard);
        const int opened = line.Open(Settings(sysop.SlavePath()));
        PtyPeer caller;
        const int callerOpened = line.Open(Settings(caller.SlavePath()));
        dup2(saved, standard);
        close(saved);
        close(terminal);
        EXPECT_EQ(opened, error::kDeviceUnavailable);
        EXPECT_EQ(callerOpened, 0);
        line.Close();
    }
}

TEST(SerialLineOpen, ADeviceWithoutAccessIsAPathAccessError) {
    if (geteuid() == 0) GTEST_SKIP() << "root may open any device";
    PtyPeer peer;
    ASSERT_EQ(chmod(peer.SlavePath().c_str(), 0), 0);
    LinuxSerialLine line;
    EXPECT_EQ(line.Open(Settings(peer.SlavePath())), error::kPathAccess);
}

}  // namespace
}  // namespace marchfield::test
