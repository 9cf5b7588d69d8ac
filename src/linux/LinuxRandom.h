// The random source: one value drawn when the door starts and reported for the whole run.
#pragma once

#include "platform/Platform.h"

namespace marchfield {

class LinuxRandom : public RandomSource {
  public:
    LinuxRandom();
    float Current() override { return value_; }

  private:
    float value_ = 0.0f;
};

}  // namespace marchfield
