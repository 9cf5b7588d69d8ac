// The caller's line on a stream: the door's standard input and output (a pseudo-terminal or
// pipes the board made), or a socket (handed over, connected to the board, or accepted by the
// door itself). Decoded through the telnet filter both ways. The carrier is the connection: end
// of file, EIO, ECONNRESET or EPIPE is the caller hanging up, after which the line reports no
// carrier. There is no DTR: the control byte is kept for the door to read back, and the return to
// the BBS leaves the stream to the board.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "linux/Telnet.h"
#include "platform/ErrorNumbers.h"
#include "platform/Platform.h"

namespace marchfield {

class LinuxStreamLine : public SerialLine {
  public:
    struct Ends {
        int input = -1;
        int output = -1;
        bool owned = false;  // the line closes the descriptors (a socket the door opened)
        TelnetMode telnet = TelnetMode::kDecoded;
        bool negotiated = true;  // the board agreed the telnet options before the door started
    };

    LinuxStreamLine() = default;
    ~LinuxStreamLine() override;
    LinuxStreamLine(const LinuxStreamLine&) = delete;
    LinuxStreamLine& operator=(const LinuxStreamLine&) = delete;

    // Takes the stream over. A terminal on the input is put in raw mode (no signals, no flow
    // control, no echo, no line editing, no translation) until Close(); the door's opening
    // telnet offer is sent where nothing was agreed yet. 0, or the error number of a failure.
    int Attach(const Ends& ends);

    // Settings name the kind; only LinuxLine opens a stream by them.
    int Open(const LineSettings&) override { return error::kDeviceUnavailable; }
    bool IsOpen() const override { return ends_.input >= 0; }
    bool ByteWaiting() override;
    int ReadByte() override;  // -1 when nothing is waiting or the caller has hung up
    bool Write(std::string_view bytes) override;
    int ReadModemStatus() override;
    int ReadModemControl() override;
    bool WriteModemControl(int value) override;
    void Close() override;

    // The descriptors a wait polls for the caller's bytes and for room to write; -1 when the line
    // is closed or the caller has hung up.
    int PollDescriptor() const { return hungUp_ ? -1 : ends_.input; }
    int WriteDescriptor() const { return hungUp_ ? -1 : ends_.output; }
    bool HungUp() const { return hungUp_; }
    TelnetMode Telnet() const { return filter_.mode(); }

  private:
    // One read, decoded. False when no key came of it; a hang-up is remembered.
    bool Fill();
    // The bytes as they are, to the output; false when the caller has gone or stopped reading.
    bool WriteRaw(std::string_view bytes);
    void MakeRaw(int fd);
    void RestoreModes();

    Ends ends_;
    bool inputIsSocket_ = false;
    bool outputIsSocket_ = false;
    bool hungUp_ = false;
    int shadowControl_ = 0;
    // The caller's terminal's modes and the descriptors' flags as found, put back on Close().
    bool ttyRaw_ = false;
    termios savedMode_{};
    int savedInputFlags_ = -1;
    int savedOutputFlags_ = -1;
    TelnetFilter filter_{TelnetMode::kDecoded};
    std::string keys_;  // decoded keys not yet taken
    std::size_t keysTaken_ = 0;
};

}  // namespace marchfield
