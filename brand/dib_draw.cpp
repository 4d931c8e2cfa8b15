// Drawing of CDib: conversion of the BMP pixel block to a QImage and painting it.

#include <QPaintDevice>
#include <QPainter>
#include <cstring>

#include "brand/bmp_format.h"
#include "brand/dib.h"

using namespace brand::bmp;

namespace {

// Palette of an indexed image with exactly 2^bits entries, so that every index a pixel can
// hold has a colour (black beyond the file's colour table).
QList<QRgb> ColourTableFor(const std::vector<QRgb>& palette, int bits) {
    // Starts from 2^bits black entries and copies the file's colours over the front: a 4-bit
    // picture with a 10-entry table gets 16 entries, 10 to 15 black, and a longer table is cut to
    // fit.
    QList<QRgb> table(1 << bits, qRgb(0, 0, 0));
    for (qsizetype i = 0; i < table.size() && i < static_cast<qsizetype>(palette.size()); ++i)
        table[i] = palette[static_cast<size_t>(i)];
    return table;
}

}  // namespace

// Rows are copied one at a time because BMP rows are padded to rowStride_ and stored bottom row
// first unless the height is negative.
QImage CDib::ToImage() const {
    if (!IsValid()) return {};
    const uint8_t* info = header_.data();
    const uint32_t compression = platform::ReadLe32(info + kInfoCompression);
    if (compression != kCompressionRgb && compression != kCompressionBitfields) return {};

    const QSize size = GetDimensions();
    const int width = size.width(), height = size.height();
    const bool topDown = static_cast<int32_t>(platform::ReadLe32(info + kInfoHeight)) < 0;
    const uint16_t bits = BitsPerPixel();

    QImage::Format format;
    switch (bits) {
        case 1:
            format = QImage::Format_Mono;
            break;
        case 4:
        case 8:
            format = QImage::Format_Indexed8;
            break;
        case 16: {
            // 5-6-5 only when the bit masks say so; plain 16-bit pictures are 5-5-5.
            const bool rgb565 = compression == kCompressionBitfields &&
                                header_.size() >= kInfoHeaderSize + kBitfieldMasksSize &&
                                platform::ReadLe32(info + kInfoHeaderSize + 4) == 0x07E0;
            // The mask compared is the second 32-bit value after the information header; without
            // bitfield compression, or with a header block too short for the masks, the picture is
            // taken as 5-5-5.
            format = rgb565 ? QImage::Format_RGB16 : QImage::Format_RGB555;
            break;
        }
        case 24:
            format = QImage::Format_BGR888;
            break;
        case 32:
            format = QImage::Format_RGB32;
            break;
        default:
            return {};
    }
    // Read has made sure that every row lies inside the pixel block.
    if (uint64_t{rowStride_} * static_cast<uint64_t>(height) > image_.size()) return {};

    QImage image(width, height, format);
    // Zero width or height, or a failed allocation, leaves the image null.
    if (image.isNull()) return {};
    if (bits <= 8) image.setColorTable(ColourTableFor(palette_, bits));

    for (int y = 0; y < height; ++y) {
        // For a picture of height 3 stored bottom-up, image row 0 comes from stored row 2.
        const uint8_t* src = image_.data() + size_t(topDown ? y : height - 1 - y) * rowStride_;
        uchar* dst = image.scanLine(y);
        switch (bits) {
            case 1:
                // Both forms keep the leftmost pixel in the highest bit, so the bytes copy as they
                // are; width 10 takes 2 bytes.
                std::memcpy(dst, src, (size_t(width) + 7) / 8);
                break;
            case 4:
                // One byte per pixel, high nibble first: x = 3 takes the low nibble of src[1].
                for (int x = 0; x < width; ++x)
                    dst[x] = static_cast<uchar>((x & 1) ? src[x / 2] & 0x0F : src[x / 2] >> 4);
                break;
            case 8:
                std::memcpy(dst, src, size_t(width));
                break;
            case 16:
                for (int x = 0; x < width; ++x) {
                    // Re-stored in native byte order, the order in which QImage keeps 16-bit
                    // pixels.
                    const uint16_t v = platform::ReadLe16(src + 2 * x);
                    std::memcpy(dst + 2 * x, &v, sizeof v);
                }
                break;
            case 24:
                // BMP's blue, green, red byte order is the order of Format_BGR888, so the row
                // copies unchanged.
                std::memcpy(dst, src, size_t(width) * 3);
                break;
            case 32:
                for (int x = 0; x < width; ++x) {
                    // The fourth byte of a BMP pixel is unused; the image wants it opaque.
                    const uint32_t v = platform::ReadLe32(src + 4 * x) | 0xFF000000u;
                    std::memcpy(dst + 4 * x, &v, sizeof v);
                }
                break;
        }
    }
    return image;
}

QRect PrintDestination(QSize picture, int pageWidth, int dpiX, int dpiY) {
    // A zero or negative width or horizontal resolution would divide by zero below, so the height
    // is 0 instead.
    if (picture.width() <= 0 || dpiX <= 0) return QRect(0, 0, pageWidth, 0);
    // Example: a 200 by 100 picture on a 4800-pixel page at 600 by 600 dpi gets 100 * 600 * 4800 /
    // (200 * 600) = 2400 rows.
    const int64_t height =
        int64_t{picture.height()} * dpiY * pageWidth / (int64_t{picture.width()} * dpiX);
    return QRect(0, 0, pageWidth, static_cast<int>(height));
}

int CDib::Draw(QPainter& painter, const QRect& dest, const QPoint& src) const {
    if (!IsValid()) return 0;
    // A picture ToImage cannot convert leaves the cache null, so the conversion is tried again on
    // every call.
    if (cache_.isNull()) cache_ = ToImage();
    if (cache_.isNull()) return 0;
    const QSize size = cache_.size();

    QRect target = dest;
    const QPaintDevice* device = painter.device();
    if (device && device->devType() == QInternal::Printer)
        target =
            PrintDestination(size, device->width(), device->logicalDpiX(), device->logicalDpiY());

    if (target.size() == size) {
        painter.drawImage(target.topLeft(), cache_, QRect(src, size));
    } else {
        // Colour-on-colour stretching keeps whole pixels: no smoothing.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, cache_);
        painter.restore();
    }
    // The picture's own height, also when it was stretched.
    return size.height();
}
