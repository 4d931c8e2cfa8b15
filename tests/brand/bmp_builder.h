// Builds BMP files for the tests: well-formed ones of every bit count, and forged ones.
#pragma once

#include <QColor>
#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bytes/little_endian.h"

namespace brand_test {

struct BmpSpec {
    int32_t width = 5;
    int32_t height = 3;  // negative: top-down rows
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    uint32_t infoSize = 40;
    uint32_t clrUsed = 0;
    bool writeSizeImage = true;                             // else the size field is 0
    std::optional<uint32_t> sizeImageField = std::nullopt;  // forged size field
    std::optional<uint32_t> offBits = std::nullopt;         // forged image offset
    std::optional<uint32_t> tableEntries = std::nullopt;    // colour-table entries actually written
};

// Colour-table entries implied by the bit count.
inline uint32_t ImpliedEntries(uint16_t bits) {
    return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
}

// Palette entry i of the test pictures.
inline QRgb TestPalette(uint32_t i) {
    return qRgb(static_cast<int>((i * 37) & 0xFF), static_cast<int>((i * 91 + 7) & 0xFF),
                static_cast<int>((255 - i * 13) & 0xFF));
}

// Palette index of pixel (x, y) (top row 0) in an indexed test picture.
inline uint32_t TestIndex(int x, int y, uint16_t bits) {
    return bits > 8 ? 0 : static_cast<uint32_t>(x * 3 + y * 5 + 1) % (1u << bits);
}

// Colour of pixel (x, y) (top row 0) of a direct-colour test picture.
inline QRgb TestColour(int x, int y) {
    return qRgb((x * 41 + 10) & 0xFF, (y * 67 + 20) & 0xFF, (x * y * 13 + 30) & 0xFF);
}

// The colour a test picture shows at (x, y).
inline QRgb ExpectedPixel(const BmpSpec& s, int x, int y) {
    if (s.bitsPerPixel <= 8) return TestPalette(TestIndex(x, y, s.bitsPerPixel));
    return TestColour(x, y);
}

inline uint32_t Stride(const BmpSpec& s) {
    return (static_cast<uint32_t>(s.width) * s.bitsPerPixel + 31) / 32 * 4;
}

// The complete file. The pixel data follows the test pattern for 1, 4, 8, 16 (5-5-5),
// 24 and 32 bits per pixel.
inline std::vector<uint8_t> MakeBmp(const BmpSpec& s) {
    const uint32_t entries =
        s.tableEntries.value_or(s.clrUsed ? s.clrUsed : ImpliedEntries(s.bitsPerPixel));
    const uint32_t rows = static_cast<uint32_t>(s.height < 0 ? -s.height : s.height);
    const uint32_t stride = Stride(s);
    std::vector<uint8_t> image(static_cast<size_t>(stride) * rows, 0);
    for (uint32_t r = 0; r < rows; ++r) {
        const int y = s.height < 0 ? static_cast<int>(r) : static_cast<int>(rows - 1 - r);
        uint8_t* row = image.data() + size_t(r) * stride;
        for (int x = 0; x < s.width; ++x) {
            const uint32_t idx = TestIndex(x, y, s.bitsPerPixel);
            const QRgb c = TestColour(x, y);
            switch (s.bitsPerPixel) {
                case 1:
                    row[x / 8] |= static_cast<uint8_t>(idx << (7 - x % 8));
                    break;
                case 4:
                    row[x / 2] |= static_cast<uint8_t>(x % 2 ? idx : idx << 4);
                    break;
                case 8:
                    row[x] = static_cast<uint8_t>(idx);
                    break;
                case 16: {
                    const uint32_t v = (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3;
                    platform::WriteLe16(&row[2 * x], static_cast<uint16_t>(v));
                    break;
                }
                case 24:
                case 32: {
                    const int n = s.bitsPerPixel / 8;
                    row[n * x] = static_cast<uint8_t>(qBlue(c));
                    row[n * x + 1] = static_cast<uint8_t>(qGreen(c));
                    row[n * x + 2] = static_cast<uint8_t>(qRed(c));
                    break;
                }
            }
        }
    }
    const uint32_t headerBytes = s.infoSize + 4 * entries;
    const uint32_t offBits = s.offBits.value_or(14 + headerBytes);
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    platform::AppendLe32(out, 14 + headerBytes + static_cast<uint32_t>(image.size()));
    platform::AppendLe32(out, 0);
    platform::AppendLe32(out, offBits);
    platform::AppendLe32(out, s.infoSize);
    if (s.infoSize == 12) {  // OS/2 core header
        platform::AppendLe16(out, static_cast<uint32_t>(s.width));
        platform::AppendLe16(out, static_cast<uint32_t>(s.height));
        platform::AppendLe16(out, 1);
        platform::AppendLe16(out, s.bitsPerPixel);
    } else {
        platform::AppendLe32(out, static_cast<uint32_t>(s.width));
        platform::AppendLe32(out, static_cast<uint32_t>(s.height));
        platform::AppendLe16(out, 1);
        platform::AppendLe16(out, s.bitsPerPixel);
        platform::AppendLe32(out, s.compression);
        platform::AppendLe32(out, s.sizeImageField.value_or(s.writeSizeImage ? static_cast<uint32_t>(image.size())
                                                              : 0));
        platform::AppendLe32(out, 2835);
        platform::AppendLe32(out, 2835);
        platform::AppendLe32(out, s.clrUsed);
        platform::AppendLe32(out, 0);
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const QRgb c = TestPalette(i);
        out.insert(out.end(), {static_cast<uint8_t>(qBlue(c)), static_cast<uint8_t>(qGreen(c)),
                               static_cast<uint8_t>(qRed(c)), 0});
    }
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

}  // namespace brand_test
