#include "linux/seat/LocalShell.h"

#include "linux/RawTerminal.h"
#include "linux/seat/LocalSeat.h"
#include "linux/seat/ShellLauncher.h"

namespace marchfield {

void LocalShell::RunInteractive() {
    if (!terminal_.IsTerminal()) return;
    seat_.ReleaseTerminal();
    terminal_.Suspend();
    RunShellInForeground(LoginShellPath(), terminal_.InputDescriptor());
    terminal_.Resume();
    seat_.ReclaimTerminal();
    seat_.ResetKeys();
}

}  // namespace marchfield
