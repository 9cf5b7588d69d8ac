// The sysop's keyboard: the bytes of the raw terminal on standard input, decoded into the door's
// keys. Never blocks and never reads on its own: the platform's one poll() watches its descriptor
// and hands over what it found, so a read is made only when bytes are known to be there.
#pragma once

#include <chrono>
#include <string>

#include "linux/seat/KeyDecoder.h"
#include "platform/Platform.h"

namespace marchfield {

class LinuxKeyboard : public Keyboard {
  public:
    // How long a begun escape sequence may wait for its next byte before it counts as a lone ESC.
    static constexpr std::chrono::milliseconds kEscapeTimeout{50};

    // Reads `fd` (a terminal in raw mode); -1 makes a silent keyboard.
    explicit LinuxKeyboard(int fd);

    std::string Poll() override;

    // The descriptor a wait polls for keys: -1 when silent or once the terminal has hung up, so a
    // dead keyboard never makes the wait return at once.
    int PollDescriptor() const { return fd_; }
    // What poll() reported on the descriptor: waiting bytes are read (one read), and a hang-up or
    // an error silences the keyboard for good.
    void ReadReady(short revents);
    // The keyboard is gone for good (the sysop's terminal went away).
    void Silence() { fd_ = -1; }
    bool HasKey() const { return decoder_.HasKey(); }
    bool Gone() const override { return fd_ < 0 && !decoder_.HasKey(); }
    // Milliseconds until a begun escape sequence times out (0 when it is due); -1 when none has
    // begun.
    int MillisecondsToEscapeTimeout() const;
    // Forgets a half-read sequence and any key not yet taken (the shell has had the keyboard).
    void Reset();

  private:
    int fd_;
    KeyDecoder decoder_;
    std::chrono::steady_clock::time_point lastSequenceByte_{};
};

}  // namespace marchfield
