// The caller's line on a Linux tty: a serial port with modem lines, a USB adapter, or a
// pseudo-terminal. Raw bytes both ways, non-blocking; the carrier comes from the modem lines where
// the device has them, otherwise from the peer's hang-up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "linux/line/CallerChannel.h"

namespace marchfield {

// The device a port name stands for: "COM1".."COM4" are /dev/ttyS0../dev/ttyS3, a name beginning
// with '/' is the device's own path; empty for any other name.
std::string SerialDevicePath(const std::string& port);

class LinuxSerialLine : public CallerChannel {
  public:
    LinuxSerialLine() = default;
    ~LinuxSerialLine() override;
    LinuxSerialLine(const LinuxSerialLine&) = delete;
    LinuxSerialLine& operator=(const LinuxSerialLine&) = delete;

    // The device the settings' port names, raw at their speed and framing; 0, or the error
    // number of the failure.
    int Open(const LineSettings& settings);
    bool IsOpen() const override { return fd_ >= 0; }
    // Only what the wait has read: no read of its own.
    bool ByteWaiting() override;
    int ReadByte() override;  // -1 also when nothing is waiting or the peer has hung up
    int ReadModemStatus() override;
    int ReadModemControl() override;
    bool WriteModemControl(int value) override;
    void Close() override;

    int PollDescriptor() const override { return hungUp_ ? -1 : fd_; }
    int WriteDescriptor() const override { return hungUp_ ? -1 : fd_; }
    void ReadReady(short revents) override;
    void WriteReady(short revents) override;
    void HangUpReady(short revents) override;
    long WriteSome(std::string_view bytes) override;
    bool HungUp() const override { return hungUp_; }
    bool CarrierNeedsPolling() const override { return fd_ >= 0 && hasModemLines_; }

  private:
    // One read() into the buffer. False when nothing came; a hang-up or an error is remembered.
    bool Fill();

    int fd_ = -1;
    bool hasModemLines_ = false;
    bool hungUp_ = false;
    bool readFailed_ = false;  // the last read() failed: ReadByte reports the device error
    int shadowControl_ = 0;    // the control byte of a line without modem lines
    unsigned char buffer_[256] = {};
    std::size_t bufferStart_ = 0;
    std::size_t bufferEnd_ = 0;
};

}  // namespace marchfield
