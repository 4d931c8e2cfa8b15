// The volume texts the service writes into SQL statements and logs.

#include <gtest/gtest.h>

#include <array>

#include "engineclient/bcd_volume.h"
#include "platform/bytes/little_endian.h"

namespace {

TEST(HubroVolumeTextTest, BusVolumesGiveTheirText) {
    struct Case {
        std::array<uint8_t, 4> bytes;  // as on the bus, lowest offset first
        const char* text;
    };
    const Case cases[] = {
        {{0x34, 0x12, 0x00, 0x00}, "12.34"}, {{0x99, 0x99, 0x99, 0x99}, "999999.99"},
        {{0x00, 0x00, 0x00, 0x00}, "0.00"},  {{0x01, 0x00, 0x00, 0x00}, "0.01"},
        {{0x0A, 0x00, 0x00, 0x00}, "0.10"},  {{0xFF, 0xFF, 0xFF, 0xFF}, "1666666.65"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatVolume(BcdToDouble(platform::ReadLe32(c.bytes.data()))), c.text);
    }
}

}  // namespace
