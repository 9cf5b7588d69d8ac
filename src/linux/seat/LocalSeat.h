// The sysop's seat at the door's own terminal. Drawing: the screen model is the truth, the
// renderer (platform/Render.h) turns its changes into ANSI/VT output, and this class keeps only
// the descriptor and the writing; the terminal is never asked anything but its size. Keys: the
// bytes of the raw terminal (RawTerminal owns its modes), decoded into the door's keys.
//
// The seat never blocks the door. It writes on a non-blocking descriptor of its own, and what
// the terminal does not take at once is kept (at most the rest of one render) and sent before the
// next render. While that rest is pending nothing new is rendered, so a terminal that stops
// draining (a frozen window, a stalled link) holds one frame and is brought up to date from the
// model once it drains. It reads only when the door's one wait says bytes are there.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "linux/seat/Seat.h"

namespace marchfield {

class LocalSeat : public Seat {
  public:
    // How long a begun escape sequence may wait for its next byte before it counts as a lone ESC.
    static constexpr std::chrono::milliseconds kEscapeTimeout{50};

    // Draws on `outputFd` only when `render` is true, and reads keys from `inputFd` (a terminal
    // in raw mode; -1 for a silent keyboard). The seat never owns or closes either (a terminal
    // is written through a descriptor of the seat's own, made non-blocking).
    LocalSeat(int outputFd, bool render, int inputFd = -1);
    ~LocalSeat() override;
    LocalSeat(const LocalSeat&) = delete;
    LocalSeat& operator=(const LocalSeat&) = delete;

    bool Renders() const { return render_; }
    // Output the terminal has not taken yet.
    bool PendingOutput() const { return !pending_.empty(); }
    // The descriptor the seat writes (-1 when it renders nothing).
    int WriteDescriptor() const { return render_ ? writeFd_ : -1; }
    // Hands the terminal to another program (the shell): whole screen as scroll area, default
    // colours, line wrap on, the cursor shown where the model has it.
    void ReleaseTerminal();
    // Takes the terminal back, or finds it resized or written on by someone else: nothing is known
    // of what it shows, so the next draw asks its size, clears it and repaints it whole.
    void ReclaimTerminal();
    // The door's end: what is drawn is made visible if the terminal takes it, then the terminal is
    // reset and left with the cursor on a fresh line. Never waits for a drain. Nothing is
    // rendered afterwards.
    void RestoreTerminal();

    // The descriptor a wait polls for keys: -1 when silent or once the terminal has hung up, so a
    // dead keyboard never makes the wait return at once.
    int PollDescriptor() const { return inputFd_; }
    // What poll() reported on the keyboard: waiting bytes are read (one read), and a hang-up or
    // an error silences the keyboard for good.
    void ReadReady(short revents);
    // The keyboard is gone for good (the sysop's terminal went away).
    void Silence() { inputFd_ = -1; }
    bool KeyboardGone() const { return inputFd_ < 0 && !HasKey(); }

    // The wait: the keyboard for bytes, and the terminal for room while output is pending.
    void Watch(std::vector<pollfd>& watched) override;
    void Ready(std::span<const pollfd> entries) override;

  protected:
    bool ReadyToDraw() override;
    // Queues `bytes` behind what is pending and writes what the terminal takes.
    void Send(std::string_view bytes) override;

  private:
    // The model as it was made: nothing put on it yet but perhaps a colour.
    bool Untouched() const;
    // The terminal's size, 25x80 when it cannot be told.
    void AskSize();
    // Writes what is pending; true when nothing is left.
    bool SendPending();
    // Drops what the terminal has not taken; the next output starts by ending a cut sequence.
    void DropPending();

    int fd_;
    int writeFd_;
    bool ownWriteFd_ = false;
    // The descriptor is shared with other programs (no private one could be opened): it is made
    // non-blocking only for the time of each write.
    bool toggleBlocking_ = false;
    bool render_;
    bool drawn_ = false;  // the door has put something on the console: it is drawn from then on
    std::string pending_;
    bool cut_ = false;
    int inputFd_;
    // Where among its entries this wait's Watch put the keyboard and the terminal's room; -1
    // when it did not.
    int keyEntry_ = -1;
    int roomEntry_ = -1;
};

}  // namespace marchfield
