// A door of the records' end-to-end tests: run headless, the caller surrendering at once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/E2eTest.h"

namespace marchfield::test {

// The caller's keys of a campaign surrendered at its first battle.
inline const std::string kSurrenderCampaign = "\rN\r\r0\r0\r0\r5\r";

// A door run headless with the caller on a pseudo-terminal, surrendering its campaign.
class SurrenderingDoorE2eTest : public E2eTest {
  protected:
    // Plays the campaign with the door's `arguments` and its standard error in the file
    // `errors`; the caller's bytes of this run, and its exit status in `status`.
    std::string Play(std::vector<std::string> arguments, const std::string& errors, int& status) {
        const std::size_t before = caller.Received().size();
        DoorCommand command;
        arguments.push_back("CALLINFO.BBS");
        command.arguments = arguments;
        command.descriptors = {{2, OpenForWriting(errors)}};
        StartHeadless(command);
        caller.Send(kSurrenderCampaign);
        status = ExitStatus();
        return caller.Received().substr(before);
    }
};

}  // namespace marchfield::test
