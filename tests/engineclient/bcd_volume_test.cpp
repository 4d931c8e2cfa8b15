// The packed BCD volume of the bus: decoding, and both roundings of the encoder.

#include "engineclient/bcd_volume.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "platform/bytes/little_endian.h"

namespace {

// Reads the four bytes little-endian, so the first array byte holds the two lowest digits.
uint32_t Word(const std::array<uint8_t, 4>& b) {
    return platform::ReadLe32(b.data());
}

TEST(BcdVolumeTest, BytesGiveHundredths) {
    struct Case {
        std::array<uint8_t, 4> bytes;  // as on the bus, lowest offset first
        uint32_t count;
    };
    // Each nibble is one decimal digit, lowest nibble lowest, so 0x34, 0x12 reads as 1234
    // hundredths. All 0xFF gives 15 per digit: 15 × 11111111 = 166666665.
    const Case cases[] = {
        {{0x34, 0x12, 0x00, 0x00}, 1234},
        {{0x99, 0x99, 0x99, 0x99}, 99999999},
        {{0x00, 0x00, 0x00, 0x00}, 0},
        {{0x01, 0x00, 0x00, 0x00}, 1},
        {{0x00, 0x50, 0x00, 0x00}, 5000},
        {{0x78, 0x56, 0x34, 0x12}, 12345678},
        // Nibbles above 9 count with their value: 0x0A in the lowest digit is 10.
        {{0x0A, 0x00, 0x00, 0x00}, 10},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 166666665},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(BcdToLong(Word(c.bytes)), c.count);
        EXPECT_DOUBLE_EQ(BcdToDouble(Word(c.bytes)), c.count * 0.01);
        // Splitting the word back into bytes restores the bus order, including the nibbles above
        // 9.
        EXPECT_EQ(BcdVolumeBytes(Word(c.bytes)), c.bytes);
    }
}

TEST(BcdVolumeTest, HundredthsAreTakenAsUnsigned) {
    // All 32 bits are taken as an unsigned count: 4294967295 hundredths is 42949672.95.
    EXPECT_DOUBLE_EQ(HundredthsToDouble(0xFFFFFFFFu), 42949672.95);
}

TEST(BcdVolumeTest, BothRoundingsKeepTwoDecimalsAndDifferOnAThird) {
    using R = BcdRounding;
    struct Case {
        double value;
        R rounding;
        uint32_t word;
    };
    // AddToHundredths adds 0.001 after scaling by 100, while AddToValue adds it before scaling. So
    // 0.0095 gives trunc(0.95 + 0.001) = 0 under the first and trunc((0.0095 + 0.001) × 100) = 1
    // under the second. A count past eight digits keeps its low eight, so 123456789 becomes
    // 0x23456789; negative and non-finite values give 0.
    const Case cases[] = {
        {12.34, R::AddToHundredths, 0x1234},  // 1233.99999... + 0.001
        {12.34, R::AddToValue, 0x1234},
        {0.5, R::AddToHundredths, 0x50},
        {12.345, R::AddToHundredths, 0x1234},
        {0.005, R::AddToHundredths, 0x0},   // trunc(0.501)
        {0.0095, R::AddToHundredths, 0x0},  // trunc(0.951)
        {0.0095, R::AddToValue, 0x1},       // trunc(1.05)
        {12.5, R::AddToValue, 0x1250},
        {999999.99, R::AddToHundredths, 0x99999999},
        {1000000.0, R::AddToHundredths, 0x0},  // a ninth digit is dropped
        {1234567.89, R::AddToHundredths, 0x23456789},
        {-3.0, R::AddToHundredths, 0x0},
        {std::numeric_limits<double>::quiet_NaN(), R::AddToValue, 0x0},
        {std::numeric_limits<double>::infinity(), R::AddToValue, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DoubleToBcdVolume(c.value, c.rounding), c.word);
    }
    // Far beyond any integer type: still eight decimal digits, no overflow.
    const uint32_t huge = DoubleToBcdVolume(1e300);
    // Every nibble is checked to be a decimal digit.
    for (int shift = 0; shift < 32; shift += 4) EXPECT_LE((huge >> shift) & 0xF, 9u);
}

TEST(BcdVolumeTest, AVolumeFitsWhenItsRoundedHundredthsKeepEightDigitsAndItIsNotNegative) {
    using R = BcdRounding;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        R rounding;
        bool fits;
    };
    const Case cases[] = {
        {0, R::AddToValue, true},
        {999999.99, R::AddToValue, true},
        {999999.989, R::AddToValue, true},
        {999999.999, R::AddToValue, false},  // (999999.999 + 0.001) * 100: nine digits
        {999999.999, R::AddToHundredths, true},  // 99999999.9 + 0.001 stays at eight
        {1000000.0, R::AddToHundredths, false},
        {1000000.0, R::AddToValue, false},
        {-0.01, R::AddToValue, false},
        {-0.0001, R::AddToHundredths, false},  // negative, though it would write 0
        {kNaN, R::AddToHundredths, false},
        {std::numeric_limits<double>::infinity(), R::AddToValue, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " rounding " << static_cast<int>(c.rounding));
        EXPECT_EQ(BcdVolumeFits(c.value, c.rounding), c.fits);
        // What fits is written without losing a digit.
        if (c.fits) {
            // Decoded back, the value lies within a hundredth plus the added 0.001 of the input.
            EXPECT_NEAR(BcdToDouble(DoubleToBcdVolume(c.value, c.rounding)), c.value, 0.011);
        }
    }
}

TEST(BcdVolumeTest, EveryTwoDecimalVolumeRoundTrips) {
    // Counts go up to 199999 hundredths in steps of 7, under both roundings. count / 100.0 can
    // land just below the intended value, as 12.34 does, and the added 0.001 must lift it back.
    for (uint32_t count = 0; count < 200000; count += 7) {
        const double v = count / 100.0;
        for (auto r : {BcdRounding::AddToHundredths, BcdRounding::AddToValue})
            ASSERT_EQ(BcdToLong(DoubleToBcdVolume(v, r)), count) << v;
    }
}

TEST(BcdVolumeTest, VolumeTextsRoundToTwoDecimals) {
    EXPECT_EQ(FormatVolume(50.0), "50.00");
    // Rounding works on the stored binary value: 1.005f and 2.675 lie just below the halfway
    // point, so both round down.
    EXPECT_EQ(FormatVolume(static_cast<double>(1.005f)), "1.00");  // 1.00499999...
    EXPECT_EQ(FormatVolume(2.675), "2.67");                        // 2.67499999...
    EXPECT_EQ(FormatVolume(-3.5), "-3.50");
}

}  // namespace
