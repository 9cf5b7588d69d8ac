// The caller's line on a stream: the door's standard input and output (a pseudo-terminal or
// pipes the board made), or a socket (handed over, connected to the board, or accepted by the
// door itself). Decoded through the telnet filter both ways. The carrier is the connection: end
// of file, EIO, ECONNRESET or EPIPE is the caller hanging up, after which the line reports no
// carrier. There is no DTR: the control byte is kept for the door to read back, and the return to
// the BBS leaves the stream to the board.
#pragma once

#include <poll.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "linux/line/CallerChannel.h"
#include "linux/line/Telnet.h"

namespace marchfield {

class LinuxStreamLine : public CallerChannel {
  public:
    struct Ends {
        int input = -1;
        int output = -1;
        bool owned = false;  // the line closes the descriptors (a socket the door opened)
        TelnetMode telnet = TelnetMode::kDecoded;
        bool negotiated = true;  // the board agreed the telnet options before the door started
        bool readerStopsAtTheEnd = false;  // see CallerChannel::ReaderStopsAtTheEnd
    };

    LinuxStreamLine() = default;
    ~LinuxStreamLine() override;
    LinuxStreamLine(const LinuxStreamLine&) = delete;
    LinuxStreamLine& operator=(const LinuxStreamLine&) = delete;

    // Takes the stream over. A terminal on the input is put in raw mode (no signals, no flow
    // control, no echo, no line editing, no translation) until Close(); where nothing was agreed
    // yet, the door's opening telnet offer waits in TakeReplies as the first bytes to send.
    void Attach(const Ends& ends);

    bool IsOpen() const override { return ends_.input >= 0; }
    // Only the keys the wait has read: no read of its own.
    bool ByteWaiting() override;
    int ReadByte() override;  // -1 when nothing is waiting or the caller has hung up
    int ReadModemStatus() override;
    int ReadModemControl() override;
    bool WriteModemControl(int value) override;
    void Close() override;

    // The descriptors a wait polls for the caller's bytes and for room to write; -1 when the line
    // is closed or the caller has hung up.
    int PollDescriptor() const override { return hungUp_ ? -1 : ends_.input; }
    int WriteDescriptor() const override { return hungUp_ ? -1 : ends_.output; }
    bool HungUp() const override { return hungUp_; }
    void ReadReady(short revents) override;
    void WriteReady(short revents) override;
    // A socket's caller who shuts down their side has hung up, as the end of file read says when
    // the door reads.
    short HangUpEvents() const override { return inputIsSocket_ ? POLLRDHUP : 0; }
    void HangUpReady(short revents) override;
    bool ReaderStopsAtTheEnd() const override { return ends_.readerStopsAtTheEnd; }
    long WriteSome(std::string_view bytes) override;
    void Encode(std::string_view bytes, std::string& out) const override;
    void TakeReplies(std::string& out) override;
    TelnetMode Telnet() const { return filter_.mode(); }
    bool HoldsByte() const override { return filter_.HoldsByte(); }
    void ReleaseHeld() override;

  private:
    // One read, decoded (telnet answers kept for TakeReplies). False when no key came of it; a
    // hang-up is remembered.
    bool Fill();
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
    std::string replies_;  // telnet answers not yet taken by the output queue
};

}  // namespace marchfield
