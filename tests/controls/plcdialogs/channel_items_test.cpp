// A channel's items as the port properties show and write them, the check
// boxes' flags in both libraries, and tank geometry files.

#include "controls/plcdialogs/channel_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "controls/plcdialogs/tank_geometry.h"

namespace {

using controls::ChannelChecks;
using controls::ItemKind;
using controls::PlcLibrary;
using controls::TankGeometry;

// Builds a 16-byte float item: the float's four bytes in host order, then the printf format text
// from byte 4, zero-filled after it; the format has to fit in the 12 bytes left.
std::vector<uint8_t> FloatValue(float v, const char* format) {
    std::vector<uint8_t> bytes(16, 0);
    std::memcpy(bytes.data(), &v, 4);
    std::memcpy(bytes.data() + 4, format, std::strlen(format));
    return bytes;
}

TEST(ChannelItems, ShownAsTheirKindSays) {
    struct Case {
        const char* what;
        ItemKind kind;
        std::vector<uint8_t> value;
        std::string text;
    };
    const Case cases[] = {
        {"number: the low 16 bits", ItemKind::Number, {0x34, 0x12, 0x01, 0x00}, "4660"},
        {"number above 32767", ItemKind::Number, {0xFF, 0xFF, 0, 0}, "65535"},
        {"hexadecimal", ItemKind::HexNumber, {0x2A, 0x40, 0x07, 0x00}, "402A"},
        {"text", ItemKind::Text16, {'O', 'i', 'l', 0, 'x'}, "Oil"},
        {"text of 16 characters",
         ItemKind::Text16,
         {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'},
         "0123456789ABCDEF"},
        {"float with the module's format", ItemKind::Float, FloatValue(2.5f, "%.3f"), "2.500"},
        {"float with a refused format", ItemKind::Float, FloatValue(2.5f, "%s"), "2.5"},
    };
    // Number and HexNumber show only the low 16 bits, unsigned: 0x1234 gives 4660 with the 0x01
    // above it dropped, and 0x402A shows in upper-case hex. Text16 ends at the first NUL or after
    // all 16 bytes. Float prints with the format stored after the value unless that format is
    // refused, and "%s" gives the plain "2.5".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(controls::ItemDisplayText(c.kind, c.value.data(), c.value.size()), c.text);
    }
}

TEST(ChannelItems, WrittenFromTheirFields) {
    // Number text is read up to the first character that is not a digit, so "12 tanks" gives 12.
    // Float gives the bit pattern of the single-precision value, -0.08 being 0xBDA3D70A, and
    // unreadable text gives 0.
    EXPECT_EQ(controls::ItemValue(ItemKind::Number, "0x10"), 16u);  // base 0
    EXPECT_EQ(controls::ItemValue(ItemKind::Number, "010"), 8u);
    EXPECT_EQ(controls::ItemValue(ItemKind::Number, "12 tanks"), 12u);
    EXPECT_EQ(controls::ItemValue(ItemKind::HexNumber, "4100"), 0x4100u);  // base 16
    EXPECT_EQ(controls::ItemValue(ItemKind::Float, "-0.08"), 0xBDA3D70Au);
    EXPECT_EQ(controls::ItemValue(ItemKind::Float, "abc"), 0u);
    // Item texts are cut at 16 bytes, so the 19-character name keeps "Hydraulic oil HV".
    const auto cut = controls::ItemText16("Hydraulic oil HV 46");
    EXPECT_EQ(std::string(cut.begin(), cut.end()), "Hydraulic oil HV");
    // Shorter texts are zero-filled to 16 bytes, so all 13 bytes after "ATF" are 0.
    const auto padded = controls::ItemText16("ATF");
    EXPECT_EQ(std::vector<uint8_t>(padded.begin() + 3, padded.end()), std::vector<uint8_t>(13, 0));
    // The item number 98 is 0x62 and lands in the expected code's low byte.
    EXPECT_EQ(controls::ChannelMenuCode(1, 98), 0x0262);
}

TEST(ChannelItems, TheFlagsOfTheCheckBoxesInBothLibraries) {
    struct Case {
        PlcLibrary library;
        ChannelChecks checks;  // 230, 231, 232, 233, 234
        uint32_t flags;
    };
    const Case cases[] = {
        {PlcLibrary::TankMonitor, {true, true, true, false, false}, 0x0F},
        {PlcLibrary::TankMonitor, {true, true, true, false, true}, 0x0F},  // no Interval here
        {PlcLibrary::Plc, {true, true, true, false, true}, 0x1F},
        {PlcLibrary::Plc, {false, false, false, true, false}, 0x00},
        {PlcLibrary::Plc, {false, false, false, false, false}, 0x02},  // Sol not enabled
        {PlcLibrary::TankMonitor, {true, false, false, true, false}, 0x01},
    };
    // Box 233 is the inverse of bit 0x02, set while the box is clear. Box 230 gives 0x01, boxes
    // 231 and 232 fill 0x04 and 0x08 between them, and 234 gives 0x10 only in the PLC library.
    // Turning the flags back into boxes and then into flags again must give the same value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(controls::FlagsFromChecks(c.library, c.checks), c.flags);
        const ChannelChecks back = controls::ChecksFromFlags(c.library, c.flags);
        EXPECT_EQ(controls::FlagsFromChecks(c.library, back), c.flags);
    }
    // Bits the boxes do not show are not kept.
    EXPECT_FALSE(controls::ChecksFromFlags(PlcLibrary::TankMonitor, 0x10).c234);
}

// Repeats the line count times, each copy ended by a line feed.
std::string Lines(int count, const std::string& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line + "\n";
    return text;
}

TEST(TankGeometry, FilesOfEveryShape) {
    struct Case {
        const char* what;
        std::string text;
        TankGeometry::Status status;
        float first;
        float last;
    };
    const Case cases[] = {
        {"1000 lines", Lines(1000, "12.5"), TankGeometry::Status::Ok, 12.5f, 12.5f},
        {"1001 lines: the last is not read", Lines(1000, "1") + "letters\n",
         TankGeometry::Status::Ok, 1.0f, 1.0f},
        {"no line end after the 1000th", Lines(999, "1") + "2", TankGeometry::Status::Ok, 1.0f,
         2.0f},
        {"CR LF, blanks, signs and commas", Lines(1000, " -3,75\r"), TankGeometry::Status::Ok,
         -3.0f, -3.0f},
        {"empty lines read 0", Lines(1000, ""), TankGeometry::Status::Ok, 0.0f, 0.0f},
        {"999 lines", Lines(999, "1"), TankGeometry::Status::TooFewLines, 0, 0},
        {"empty file", "", TankGeometry::Status::TooFewLines, 0, 0},
        {"an exponent", "1.5e3\n" + Lines(999, "1"), TankGeometry::Status::Letters, 0, 0},
        {"a colon", Lines(500, "1") + "1:5\n" + Lines(499, "1"), TankGeometry::Status::Letters, 0,
         0},
        {"a byte above 0x7F",
         Lines(10, "1") +
             "\xB5"
             "1\n" +
             Lines(989, "1"),
         TankGeometry::Status::Letters, 0, 0},
    };
    // A file has to give 1000 lines, each read as a float into 4 bytes. Lines past the 1000th are
    // not read, and a missing last line feed still counts. Blanks, a CR and an empty line are
    // accepted, and a number stops at a comma (-3,75 gives -3). An exponent, a colon or a byte
    // above 0x7F makes the status Letters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        const TankGeometry g = controls::ReadTankGeometry(in);
        EXPECT_EQ(g.status, c.status);
        // Only a file read whole has its bytes checked, as no other status is expected to carry a
        // table.
        if (c.status != TankGeometry::Status::Ok) continue;
        float first, last;
        std::memcpy(&first, g.bytes.data(), 4);
        // The 1000th value starts at 999 × 4 = 3996.
        std::memcpy(&last, g.bytes.data() + 3996, 4);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
    EXPECT_EQ(controls::ReadTankGeometryFile("/nonexistent/tank.tnk").status,
              TankGeometry::Status::NotFound);
    // Little-endian IEEE floats: 1.0 is 00 00 80 3F.
    std::istringstream one(Lines(1000, "1"));
    const TankGeometry g = controls::ReadTankGeometry(one);
    EXPECT_EQ(std::vector<uint8_t>(g.bytes.begin(), g.bytes.begin() + 4),
              (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    // Index 0 lies at 0x4000 and index 3 at 0x7000, 0x3000 further on.
    EXPECT_EQ(controls::GeometryTableAddress(0), 0x4000u);
    EXPECT_EQ(controls::GeometryTableAddress(3), 0x7000u);
    EXPECT_EQ(controls::ChannelAreaAddress(3), 0x3B10u);
}

}  // namespace
