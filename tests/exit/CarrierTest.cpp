/*
 * Feeds modem status values through a fake line and expects CarrierLost and SkipGoodbye to change
 * together.
 */
#include <gtest/gtest.h>

#include "support/DoorTest.h"

namespace marchfield::test {
namespace {

class StatusLine : public FakeLine {
  public:
    int ReadModemStatus() override { return status; }
    int status = 0;
};

TEST(CarrierTest, OnlyBitSevenOfTheStatusByteMeansCarrier) {
    // -1 has bit 7 set in two's complement yet must count as lost, so masking with 128 alone would
    // fail; 127 sets only the lower bits.
    for (auto [status, lost] : std::vector<std::pair<int, Flag>>{
             {127, kTrue}, {128, kFalse}, {255, kFalse}, {0, kTrue}, {-1, kTrue}}) {
        class LinePlatform : public FakePlatform {
          public:
            SerialLine& line() override { return statusLine; }
            StatusLine statusLine;
        } platform;
        platform.statusLine.status = status;
        Door door(platform, "x");
        door.CheckCarrier();
        EXPECT_EQ(door.CarrierLost, lost) << "status " << status;
        EXPECT_EQ(door.SkipGoodbye, lost) << "status " << status;
    }
}

}  // namespace
}  // namespace marchfield::test
