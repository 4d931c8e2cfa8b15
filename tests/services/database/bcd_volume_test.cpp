// The packed BCD volume of the bus and the volume texts made from it.

#include "services/database/bcd_volume.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct BcdCase {
    std::array<uint8_t, 4> bytes;  // as on the bus, lowest offset first
    uint32_t count;
    const char* text;
};

TEST(HubroBcdVolumeTest, BytesGiveHundredthsAndTheirText) {
    const BcdCase cases[] = {
        {{0x34, 0x12, 0x00, 0x00}, 1234, "12.34"},
        {{0x99, 0x99, 0x99, 0x99}, 99999999, "999999.99"},
        {{0x00, 0x00, 0x00, 0x00}, 0, "0.00"},
        {{0x01, 0x00, 0x00, 0x00}, 1, "0.01"},
        {{0x00, 0x50, 0x00, 0x00}, 5000, "50.00"},
        {{0x78, 0x56, 0x34, 0x12}, 12345678, "123456.78"},
        // Nibbles above 9 count with their value: 0x0A in the lowest digit is 10.
        {{0x0A, 0x00, 0x00, 0x00}, 10, "0.10"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 166666665, "1666666.65"},
    };
    for (const BcdCase& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t word = hubro::ReadLe32(c.bytes.data());
        EXPECT_EQ(hubro::BcdToLong(word), c.count);
        EXPECT_EQ(hubro::FormatVolume(hubro::BcdToDouble(word)), c.text);
    }
}

TEST(HubroBcdVolumeTest, HundredthsAreTakenAsUnsigned) {
    EXPECT_DOUBLE_EQ(hubro::HundredthsToDouble(0xFFFFFFFFu), 42949672.95);
}

TEST(HubroBcdVolumeTest, VolumeTextsRoundToTwoDecimals) {
    EXPECT_EQ(hubro::FormatVolume(50.0), "50.00");
    EXPECT_EQ(hubro::FormatVolume(static_cast<double>(1.005f)), "1.00");  // 1.00499999...
    EXPECT_EQ(hubro::FormatVolume(2.675), "2.67");                        // 2.67499999...
    EXPECT_EQ(hubro::FormatVolume(-3.5), "-3.50");
}

}  // namespace
