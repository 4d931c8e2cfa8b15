/*
 * Checks the bus frame helpers: the checksum over a frame whose length sits in byte 2, the request
 * builders with their payload limits, the field readers on a built request, and the reply builder.
 * A request is seven header bytes, then the payload, then the checksum. A reply is three header
 * bytes, then the content, then the checksum.
 */
#include "engineclient/bus_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(BusFrame, ChecksumExamples) {
    struct Case {
        std::vector<uint8_t> frame;  // last byte is a placeholder
        uint8_t expected;
    };
    // The checksum is the low byte of the sum of all bytes before the last, e.g. 0xDF + 0x00 +
    // 0x04 = 0xE3.
    const Case cases[] = {
        {{0xDF, 0x00, 0x04, 0x00}, 0xE3},
        // The sum wraps: only the low 8 bits stay.
        {{0xFF, 0xFF, 0x05, 0xFF, 0x00}, static_cast<uint8_t>(0xFF + 0xFF + 0x05 + 0xFF)},
        {{0x00, 0x00, 0x04, 0x00}, 0x04},
    };
    for (const auto& c : cases) {
        auto f = c.frame;
        EXPECT_EQ(SetFrameChecksum(f.data()), f.data());
        EXPECT_EQ(f.back(), c.expected);
        EXPECT_TRUE(FrameChecksumOk(f.data(), f.size()));
        // Flipping a single bit of the checksum must be detected.
        f.back() ^= 1;
        EXPECT_FALSE(FrameChecksumOk(f.data(), f.size()));
    }
}

TEST(BusFrame, ChecksumLeavesShortFramesAlone) {
    // A length byte of 0 or 1 leaves no bytes to sum, so the frame is left untouched.
    std::array<uint8_t, 4> zero{0x12, 0x34, 0x00, 0x77};
    SetFrameChecksum(zero.data());
    EXPECT_EQ(zero[3], 0x77);
    std::array<uint8_t, 4> one{0x12, 0x34, 0x01, 0x77};
    SetFrameChecksum(one.data());
    EXPECT_EQ(one, (std::array<uint8_t, 4>{0x12, 0x34, 0x01, 0x77}));
}

TEST(BusFrame, ChecksumOkRejectsBadLengths) {
    std::array<uint8_t, 4> f{0xDF, 0x00, 0x04, 0xE3};
    EXPECT_TRUE(FrameChecksumOk(f.data(), 4));
    // A length of 4 in byte 2 fails when only 3 bytes are passed, and a 3-byte frame fails as
    // well.
    EXPECT_FALSE(FrameChecksumOk(f.data(), 3));  // claims more than is there
    std::array<uint8_t, 3> three{0x00, 0x00, 0x03};
    EXPECT_FALSE(FrameChecksumOk(three.data(), 3));
}

TEST(BusFrame, ReadMemoryRequestExample) {
    uint8_t buf[kFrameMaxLength] = {};
    const size_t n =
        BuildRequest12(buf, 0x2001, CMD_READ_MEMORY.selector, CMD_READ_MEMORY.command, 0x700);
    ASSERT_EQ(n, 12u);
    // 0x20 0x01 is the address, high byte first; 0x02 0x08 is the selector, low byte first; 0x00
    // 0x07 0x00 0x00 is 0x700, low byte first. The sum of the first eleven bytes is 0x138, so the
    // checksum is 0x38.
    const std::vector<uint8_t> expected{0x20, 0x01, 0x0C, 0xF0, 0x02, 0x08,
                                        0x0A, 0x00, 0x07, 0x00, 0x00, 0x38};
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), expected);
    EXPECT_EQ(BusFrame::Address(buf), 0x2001);
    EXPECT_EQ(BusFrame::Selector(buf), 0x0802);
    EXPECT_EQ(BusFrame::Command(buf), 0x0A);
    EXPECT_EQ(BusFrame::Value32(buf), 0x700u);
    EXPECT_TRUE(BusFrame::IsRequest(buf, CMD_READ_MEMORY));
    EXPECT_FALSE(BusFrame::IsRequest(buf, CMD_WRITE_MEMORY));
}

TEST(BusFrame, RequestPayloadLimits) {
    std::vector<uint8_t> payload(248, 0xAB);
    uint8_t buf[kFrameMaxLength + 8] = {};
    // The frame length is the payload plus 8 and must fit in byte 2. 247 + 8 = 255 fits; 248 would
    // need 256, so nothing is written.
    EXPECT_EQ(BuildRequestFrame(buf, 0x1000, 0x0802, 0x1E, payload.data(), 248), 0u);
    EXPECT_EQ(buf[2], 0);  // nothing written
    const size_t n = BuildRequestFrame(buf, 0x1000, 0x0802, 0x1E, payload.data(), 247);
    ASSERT_EQ(n, 255u);
    EXPECT_EQ(buf[2], 255);
    EXPECT_TRUE(FrameChecksumOk(buf, n));
    // A 24-byte request carries its block in bytes 7 to 22.
    uint8_t block[16];
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(BuildRequestFrame(buf, 0x2000, CMD_WRITE_MEMORY.selector, CMD_WRITE_MEMORY.command,
                                block, 16),
              24u);
    EXPECT_EQ(buf[7], 1);
    EXPECT_EQ(buf[22], 16);
    EXPECT_TRUE(FrameChecksumOk(buf, 24));
    // No payload at all is an 8-byte request.
    EXPECT_EQ(BuildRequestFrame(buf, 0x2000, 0x0802, 0x14, nullptr, 0), 8u);
    // A nonzero length with no payload pointer is refused.
    EXPECT_EQ(BuildRequestFrame(buf, 0x2000, 0x0802, 0x14, nullptr, 4), 0u);
}

TEST(BusFrame, ReplyFrame) {
    const uint8_t content[] = {0x01, 0x02, 0x03};
    uint8_t buf[kReplyBufferSize] = {};
    ASSERT_EQ(BuildReplyFrame(buf, content, 3), 7u);
    // Content starts at byte 3, and the checksum is 0 + 0 + 7 + 1 + 2 + 3 = 13.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 7), (std::vector<uint8_t>{0, 0, 7, 1, 2, 3, 13}));
    std::vector<uint8_t> big(252);
    // The reply length is the content plus 4, so 251 content bytes is the most that fits in the
    // length byte.
    EXPECT_EQ(BuildReplyFrame(buf, big.data(), big.size()), 0u);
    EXPECT_EQ(BuildReplyFrame(buf, big.data(), 251), 255u);
}

}  // namespace
