// The sysop's keyboard with a seat attached: the door's own keyboard and the attached terminal's
// keys as one, so every key of either goes through the door's hot-key dispatcher alike.
#pragma once

#include <string>

#include "linux/seat/AttachSeat.h"
#include "platform/Platform.h"

namespace marchfield {

class AttachKeyboard : public Keyboard {
  public:
    AttachKeyboard(Keyboard& local, AttachSeat& seat) : local_(local), seat_(seat) {}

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

// The shell escape with a seat attached: on the terminal whose key asked for it.
class AttachShell : public Shell {
  public:
    AttachShell(Shell& local, AttachSeat& seat, const AttachKeyboard& keys,
                const ScreenModel& model)
        : local_(local), seat_(seat), keys_(keys), model_(model) {}

    void RunInteractive() override;

  private:
    Shell& local_;
    AttachSeat& seat_;
    const AttachKeyboard& keys_;
    const ScreenModel& model_;
};

}  // namespace marchfield
