// The door's entry: the real platform, the command line as the BBS gave it, and the door's end as
// the exit status. The sysop's terminal is put back as it was on every way out of here.
#include <cstdio>
#include <exception>
#include <string>

#include "door/Door.h"
#include "linux/LinuxPlatform.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    int status = 1;
    try {
        marchfield::LinuxPlatform platform;
        try {
            marchfield::Door door(platform, commandLine);
            status = door.Run();
        } catch (...) {
            // The door traps its own failures; whatever still escapes must not leave the sysop's
            // terminal in raw mode.
            platform.RestoreTerminal();
            throw;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "marchfield: %s\n", failure.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "marchfield: unexpected failure\n");
        return 1;
    }
    return status;
}
