// A door on the fake platform, ready for a test: local mode or a caller on an open line.
#pragma once

#include <gtest/gtest.h>

#include "door/Door.h"
#include "support/FakePlatform.h"

namespace marchfield::test {

class DoorTest : public ::testing::Test {
  protected:
    DoorTest();

    // A caller on an open line with the carrier present, with or without colour.
    void AsCaller(bool colour = false);
    // The sysop alone at the console, by the start-up's own rules.
    void AsLocal();
    // Runs a routine of the door; the exit status when the door ended inside it, else -1.
    int Run(void (Door::*routine)());

    FakePlatform fake;
    Door door;
};

}  // namespace marchfield::test
