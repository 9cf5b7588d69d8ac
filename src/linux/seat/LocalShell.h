// The sysop's shell on the door's own terminal: the seat hands the terminal over, the terminal
// goes back to its own modes, the shell runs in its foreground, and the door takes it back and
// draws it whole.
#pragma once

#include "platform/Platform.h"

namespace marchfield {

class LocalSeat;
class RawTerminal;

class LocalShell : public Shell {
  public:
    LocalShell(LocalSeat& seat, RawTerminal& terminal) : seat_(seat), terminal_(terminal) {}
    // Returns at once when there is no terminal for the sysop to type on.
    void RunInteractive() override;

  private:
    LocalSeat& seat_;
    RawTerminal& terminal_;
};

}  // namespace marchfield
