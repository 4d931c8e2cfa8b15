// A printer module's tank record as the control libraries read and write it:
// the packed BCD levels, the fluid name in its 16 bytes, and where each
// port's record lies.

#include "controls/framework/printer_tank_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using controls::PrinterTankBytes;

std::vector<uint8_t> Bytes(const PrinterTankBytes& r, size_t from, size_t count) {
    return {r.begin() + static_cast<std::ptrdiff_t>(from),
            r.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

TEST(PrinterTankRecordTest, EachPortHasItsRecordInTheTankTable) {
    EXPECT_EQ(controls::PrinterTankAddress(0), 0x0700u);
    EXPECT_EQ(controls::PrinterTankAddress(1), 0x0720u);
    EXPECT_EQ(controls::PrinterTankAddress(7), 0x07E0u);
}

TEST(PrinterTankRecordTest, LevelsAreWrittenInPackedBcdWithTheValueRounding) {
    const PrinterTankBytes r = controls::EncodePrinterTank({100, 50, 30, 10}, "HYDRO 46");
    EXPECT_EQ(Bytes(r, 0, 16),
              (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x30,
                                    0x00, 0x00, 0x00, 0x10, 0x00, 0x00}));
    struct Case {
        double volume;
        std::vector<uint8_t> bytes;
        uint32_t count;
    };
    for (const Case& c : {Case{12.34, {0x34, 0x12, 0x00, 0x00}, 1234},  // not 1233.99...
                          Case{999999.99, {0x99, 0x99, 0x99, 0x99}, 99999999},
                          Case{0.0095, {0x01, 0x00, 0x00, 0x00}, 1},  // 0.001 added to the value
                          Case{-5, {0x00, 0x00, 0x00, 0x00}, 0}}) {
        const PrinterTankBytes e = controls::EncodePrinterTank({0, c.volume, 0, 0}, "");
        EXPECT_EQ(Bytes(e, 4, 4), c.bytes) << c.volume;
        EXPECT_EQ(controls::DecodeTankLevels(e).stock, c.count) << c.volume;
    }
    const controls::TankLevels levels = controls::DecodeTankLevels(r);
    EXPECT_EQ(levels.maximum, 10000u);
    EXPECT_EQ(levels.stock, 5000u);
    EXPECT_EQ(levels.reorder, 3000u);
    EXPECT_EQ(levels.stop, 1000u);
}

TEST(PrinterTankRecordTest, TheNameTakesSixteenBytesWithATerminatorOnlyWhenShorter) {
    struct Case {
        std::string name;
        std::string field;  // the 16 bytes
        std::string readBack;
    };
    const Case cases[] = {
        {"HYDRO 46", std::string("HYDRO 46") + std::string(8, '\0'), "HYDRO 46"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {"", std::string(16, '\0'), ""},
        // One byte per character in the module (Windows-1252), what it lacks as '?'.
        {"\xC3\x96l \xE2\x82\xAC \xE2\x98\x83", std::string("\xD6l \x80 ?") + std::string(10, '\0'),
         "\xC3\x96l \xE2\x82\xAC ?"},
    };
    for (const Case& c : cases) {
        const PrinterTankBytes r = controls::EncodePrinterTank({}, c.name);
        const std::vector<uint8_t> field = Bytes(r, 16, 16);
        EXPECT_EQ(std::string(field.begin(), field.end()), c.field) << c.name;
        EXPECT_EQ(controls::DecodeTankName(r), c.readBack) << c.name;
    }
    // A name the module ended early keeps only what stands before its NUL.
    PrinterTankBytes r = controls::EncodePrinterTank({}, "GEAR OIL");
    r[20] = 0;
    EXPECT_EQ(controls::DecodeTankName(r), "GEAR");
}

}  // namespace
