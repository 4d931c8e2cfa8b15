// Byte layout of BMP files: the 14-byte file header and the 40-byte information header,
// read and written explicitly in little-endian order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes/little_endian.h"

namespace brand::bmp {

inline constexpr uint16_t kTypeBM = 0x4D42;  // "BM"
inline constexpr size_t kFileHeaderSize = 14;
inline constexpr size_t kInfoHeaderSize = 40;
inline constexpr size_t kBitfieldMasksSize = 12;

// Fields of the file header.
inline constexpr size_t kFileType = 0;
inline constexpr size_t kFileSize = 2;
inline constexpr size_t kFileOffBits = 10;

// Fields of the information header.
inline constexpr size_t kInfoSize = 0;
inline constexpr size_t kInfoWidth = 4;
inline constexpr size_t kInfoHeight = 8;
inline constexpr size_t kInfoBitCount = 14;
inline constexpr size_t kInfoCompression = 16;
inline constexpr size_t kInfoSizeImage = 20;
inline constexpr size_t kInfoClrUsed = 32;

inline constexpr uint32_t kCompressionRgb = 0;
inline constexpr uint32_t kCompressionRle8 = 1;
inline constexpr uint32_t kCompressionRle4 = 2;
inline constexpr uint32_t kCompressionBitfields = 3;


// Bytes of one pixel row, padded to 32 bits, in 64 bits so that no forged width overflows.
inline uint64_t RowStride(uint16_t bitsPerPixel, uint32_t width) {
    return (uint64_t{bitsPerPixel} * width + 31) / 32 * 4;
}

}  // namespace brand::bmp
