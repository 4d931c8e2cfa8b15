// CDib: one device-independent bitmap (a Windows BMP) in memory.
//
// Reads and writes BMP files from a byte stream at its current position, builds the
// palette from the colour table, draws onto a QPainter and serialises itself into an
// archive as an embedded BMP file (no length prefix: a reader finds the end from the
// header). Objects cross the brand library's boundary by pointer, so the class is exported
// from brand.so and every deliverable uses this one definition.
#pragma once

#include <QtGui/qrgb.h>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "brand/brand_api.h"
#include "platform/archive/object.h"

class QPainter;

namespace platform {
class ByteStream;
class CArchive;
}  // namespace platform

// Thrown by CDib::Serialize after its message box (the framework's "user exception"):
// the failure has been shown already; the archive's owner only has to give up.
class BRAND_API CDibUserException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BRAND_API CDib : public platform::CObject {
    VANTOR_DECLARE_SERIAL(CDib)

public:
    // Results of Read and Write.
    enum : int {
        kOk = 0,
        kFileError = -1,         // the stream failed; the message box has been shown
        kShortHeader = -2,       // file header, header block or colour table cut short
        kNotBitmap = -3,         // not "BM", or a header that describes no usable picture
        kNotWindowsBitmap = -4,  // information header is not the 40-byte Windows one
        kCompressed = -5,        // run-length encoded
        kEmpty = -6,             // Write of an empty object
        kShortImage = -7,        // the pixel data is cut short (or absurdly large)
    };

    // No picture is accepted whose pixel block exceeds this; it protects against
    // forged headers as much as against files no one could draw.
    static constexpr uint64_t kMaxImageBytes = uint64_t{256} << 20;

    CDib();
    ~CDib() override;
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    bool IsValid() const { return !header_.empty(); }
    void Empty();

    // Reads a BMP file from the stream's current position. Every length is checked
    // against the bytes left in the stream, so a bitmap followed by other data reads
    // exactly its own bytes. Returns kOk or a negative code; a failed read leaves the
    // object empty. Never throws.
    int Read(platform::ByteStream& f);
    // Writes the BMP file form at the stream's position: kOk, kEmpty or kFileError.
    int Write(platform::ByteStream& f);

    // Loads resource (id, type) of the brand library; leaves the object as it was when
    // there is no such resource.
    void ReadFromResource(int id, const char* type);
    // Reads a BMP file through a loading archive; archive errors (and a file that cannot
    // be opened, as platform::ArchiveError) and CDibUserException reach the caller.
    void ReadFromFile(const std::string& path);

    // Loading reads, storing writes the BMP form at the archive's logical position. A
    // failure shows its message box and throws CDibUserException (a failed load also
    // empties the object).
    void Serialize(platform::CArchive& ar) override;

    // Rebuilds the palette from the colour table: false (and no palette) without entries.
    bool MakePalette();
    // (width, height) of the picture, the height as its absolute value; (0, 0) when empty.
    QSize GetDimensions() const;

    // Draws the picture with its top-left corner at dest's top-left. When dest has the
    // picture's size, the pixels are copied unscaled starting at `src` (an offset into the
    // picture, top-left origin); otherwise the whole picture is stretched into dest
    // without smoothing. On a printer the picture spans the page width, keeping its
    // shape. Returns the number of scan lines drawn, 0 when empty or not drawable.
    // The drawing form is built on the first call and kept: like every painting, call it
    // from one thread (the GUI thread).
    int Draw(QPainter& painter, const QRect& dest, const QPoint& src = QPoint()) const;

    // The picture as an image in a native format, top row first (for 1, 4, 8, 16, 24 and
    // 32 bits per pixel, uncompressed); a null image otherwise.
    QImage ToImage() const;

    const std::string& FilePath() const { return filePath_; }
    const std::string& FileName() const { return fileName_; }
    // The information header and colour table block, exactly as read (possibly longer).
    std::span<const uint8_t> HeaderBlock() const { return header_; }
    std::span<const uint8_t> ColourTable() const;
    std::span<const uint8_t> ImageBits() const { return image_; }
    uint32_t RowStride() const { return rowStride_; }
    uint32_t ImageSize() const { return imageSize_; }
    uint32_t ColourEntries() const { return colourEntries_; }
    uint16_t BitsPerPixel() const;
    // One opaque colour per colour-table entry; empty without a palette.
    const std::vector<QRgb>& Palette() const { return palette_; }

private:
    int ReadBody(platform::ByteStream& f);
    uint32_t ComputePaletteSize(uint16_t bitsPerPixel);
    void SetStreamNames(const platform::ByteStream& f);
    void ShowFileError(int cause) const;

    std::string filePath_;
    std::string fileName_;
    std::vector<uint8_t> header_;  // BITMAPINFOHEADER + colour table (+ any gap before the image)
    std::vector<uint8_t> image_;
    uint32_t rowStride_ = 0;
    uint32_t imageSize_ = 0;
    uint32_t colourEntries_ = 0;
    std::vector<QRgb> palette_;
    mutable QImage cache_;  // drawing form, built on first Draw
};

// Destination of a picture of `picture` size on a printer page `pageWidth` device pixels
// wide with the given resolution: the full page width, the height keeping the picture's
// shape on the printer's pixel grid.
BRAND_API QRect PrintDestination(QSize picture, int pageWidth, int dpiX, int dpiY);
