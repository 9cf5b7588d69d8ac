// A door with the sysop's keys armed the way start-up arms them, and the texts the sysop tests
// share.
#pragma once

#include <cstdint>
#include <string>

#include "support/DoorTest.h"

namespace marchfield::test {

inline const std::string kLineEnd = "\r\n\r";

// The polite closing as a caller without colour receives it.
inline const std::string kPoliteClosing =
    " " + kLineEnd + "Closing The Marchfield Door And" + kLineEnd + std::string(43, ' ') +
    kLineEnd + "Reloading WILDCAT! Please wait while Pinewood Hollow Reloads" + kLineEnd;

class SysopTest : public DoorTest {
  protected:
    // The hot keys as start-up leaves them: armed first, then the chat keys are switched off
    // when the sysop is alone.
    void CallerWithKeys(bool colour = false) {
        door.ArmHotKeys();
        AsCaller(colour);
    }
    void LocalWithKeys() {
        door.ArmHotKeys();
        AsLocal();
    }
    // Cells 75 to 80 of row 25: the time-left field and what follows it.
    std::string TimeField() const { return fake.screen.RowText(25).substr(74); }

    const std::uint64_t start = fake.ticks.now;
};

}  // namespace marchfield::test
