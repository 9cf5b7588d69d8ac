// The sysop's seats as the door sees them: one screen, one keyboard and one shell, whichever
// terminal the sysop sits at. The door's own terminal and an attached one are drawn from the same
// screen model at the same moments (every Flush), every key of either goes through the door's
// hot-key dispatcher alike, and the shell runs on the terminal whose key asked for it. `Seats`
// owns both seats and these joined parts.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "linux/RawTerminal.h"
#include "linux/WaitSource.h"
#include "linux/seat/AttachSeat.h"
#include "linux/seat/LocalSeat.h"
#include "linux/seat/LocalShell.h"
#include "linux/seat/Seat.h"
#include "platform/Platform.h"
#include "platform/ScreenModel.h"

namespace marchfield {

// The screen the door draws on; drawing it draws every seat.
class SeatScreen : public ScreenModel {
  public:
    // Another seat to draw, after those added before; it shows this screen from now on.
    void Add(Seat& seat) {
        seat.Shows(*this);
        seats_.push_back(&seat);
    }
    // Every seat brought up to date, without waiting for any.
    void Flush() override {
        for (Seat* seat : seats_) seat->Draw();
    }

  private:
    std::vector<Seat*> seats_;
};

// The sysop's keyboard: the door's own keyboard and the attached terminal's keys as one.
class SeatKeyboard : public Keyboard {
  public:
    SeatKeyboard(Keyboard& local, AttachSeat& seat) : local_(local), seat_(seat) {}

    // A key of the door's own keyboard first, else one of the attached terminal.
    std::string Poll() override;
    // Gone once the door's own keyboard is and no terminal is attached.
    bool Gone() const override { return local_.Gone() && !seat_.Attached(); }
    // The last key came from the attached terminal (the shell then runs there).
    bool LastFromSeat() const { return lastFromSeat_; }

  private:
    Keyboard& local_;
    AttachSeat& seat_;
    bool lastFromSeat_ = false;
};

// The local seat's keys as a Keyboard of the door's.
class LocalKeyboard : public Keyboard {
  public:
    explicit LocalKeyboard(LocalSeat& seat) : seat_(seat) {}
    std::string Poll() override { return seat_.PollKey(); }
    bool Gone() const override { return seat_.KeyboardGone(); }

  private:
    LocalSeat& seat_;
};

// The shell escape: on the terminal whose key asked for it. On the attached terminal the shell's
// pseudo-terminal is relayed through `wait`, the door's one wait.
class SeatShell : public Shell {
  public:
    SeatShell(Shell& local, AttachSeat& seat, const SeatKeyboard& keys, const ScreenModel& model,
              Wait& wait)
        : local_(local), seat_(seat), keys_(keys), model_(model), wait_(wait) {}

    void RunInteractive() override;

  private:
    Shell& local_;
    AttachSeat& seat_;
    const SeatKeyboard& keys_;
    const ScreenModel& model_;
    Wait& wait_;
};

// A shell run after `before` (what the caller is owed goes out before the door stops serving the
// line for as long as the sysop stays in the shell).
class ShellAfter : public Shell {
  public:
    ShellAfter(Shell& shell, std::function<void()> before)
        : shell_(shell), before_(std::move(before)) {}
    void RunInteractive() override {
        before_();
        shell_.RunInteractive();
    }

  private:
    Shell& shell_;
    std::function<void()> before_;
};

// Both seats, the screen drawn on them, their keys as one keyboard and the shell on either.
class Seats {
  public:
    // The door's own seat draws on `consoleOutput` when that is a terminal (-1 for no console)
    // and reads the keys of `terminal` when the door holds it in raw mode. A shell on the
    // attached terminal is relayed through `wait`; `beforeShell` runs before either shell.
    Seats(int consoleOutput, RawTerminal& terminal, Wait& wait, std::function<void()> beforeShell);
    Seats(const Seats&) = delete;
    Seats& operator=(const Seats&) = delete;

    Console& screen() { return screen_; }
    Keyboard& keyboard() { return keys_; }
    Shell& shell() { return shell_; }
    // The seats themselves, each a party of the door's one wait.
    LocalSeat& local() { return local_; }
    AttachSeat& attached() { return attached_; }

    // Every seat brought up to date, without waiting for any.
    void Draw() { screen_.Flush(); }
    // The door's end: an attached sysop sees the console as the door left it, as far as the
    // terminal takes it now, and the door's own terminal is reset.
    void Restore();
    // The door's own terminal went away: nothing more is drawn or read there.
    void LoseConsole();

  private:
    LocalSeat local_;
    AttachSeat attached_;
    SeatScreen screen_;
    LocalKeyboard localKeys_{local_};
    SeatKeyboard keys_{localKeys_, attached_};
    LocalShell localShell_;
    SeatShell seatShell_;
    ShellAfter shell_;
};

}  // namespace marchfield
