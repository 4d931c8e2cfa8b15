/*
 * Loads and saves bitmaps in BMP layout through byte streams and archives. Read empties the
 * object, records the stream's names and runs ReadBody, which checks the file header, information
 * header and colour table against the bytes left in the stream before keeping header_ (everything
 * between file header and pixels) and image_. Write rebuilds a 14-byte file header from what was
 * kept. Serialize is the archive entry point and turns result codes into messages and a
 * CDibUserException, while ReadFromResource feeds embedded brand resources through the same Read
 * path.
 */
#include "brand/dib.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>

#include "brand/bmp_format.h"
#include "brand/brand_resources.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/ui/message_box.h"

VANTOR_IMPLEMENT_SERIAL(CDib, platform::CObject, 0)

namespace {

using namespace brand::bmp;

// Failure of Read/Write that is reported by result code, not by the stream.
struct DibResult {
    // One of CDib's result codes, thrown by ReadExact and caught in Read, so that a short read
    // unwinds ReadBody as a code rather than a stream error.
    int code;
};

// Message box title: the Qt application name when an application object exists, else the process's
// short name.
std::string Caption() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationName().toStdString();
    return program_invocation_short_name;
}

void ShowMessage(const std::string& text) {
    platform::MessageBox(text, Caption(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// The number the file-error message shows: the system's error code of the failed file
// operation, or the archive's cause when the failure was not the system's.
int FileErrorCode(const platform::ArchiveError& e) {
    return e.OsError() != 0 ? e.OsError() : static_cast<int>(e.GetCause());
}

// Colour-table entries implied by the bit count when the header leaves the count at 0;
// nothing for bit counts without a rule.
std::optional<uint32_t> ImpliedColourEntries(uint16_t bitsPerPixel) {
    // Bit counts 16 and 32 fall to nullopt, so with clrUsed 0 ReadBody expects no table and
    // ComputePaletteSize shows its message.
    switch (bitsPerPixel) {
        case 1:
            return 2;
        case 4:
            return 16;
        case 8:
            return 256;
        case 24:
            return 0;
        default:
            return std::nullopt;
    }
}

// Reads exactly n bytes, or reports `shortCode`.
void ReadExact(platform::ByteStream& f, void* buffer, size_t n, int shortCode) {
    if (f.Read(buffer, n) != n) throw DibResult{shortCode};
}

}  // namespace

CDib::CDib() = default;
CDib::~CDib() = default;

void CDib::Empty() {
    // shrink_to_fit hands the buffers' memory back, so an emptied bitmap keeps no large
    // allocation.
    header_.clear();
    header_.shrink_to_fit();
    image_.clear();
    image_.shrink_to_fit();
    palette_.clear();
    rowStride_ = 0;
    imageSize_ = 0;
    colourEntries_ = 0;
    cache_ = QImage();
}

std::span<const uint8_t> CDib::ColourTable() const {
    if (header_.size() < kInfoHeaderSize) return {};
    // The table follows the 40-byte information header, 4 bytes (blue, green, red, reserved) per
    // entry; ReadBody has already checked that colourEntries_ entries fit in header_.
    return std::span<const uint8_t>(header_).subspan(kInfoHeaderSize, size_t{4} * colourEntries_);
}

uint16_t CDib::BitsPerPixel() const {
    return header_.size() >= kInfoHeaderSize ? platform::ReadLe16(header_.data() + kInfoBitCount) : 0;
}

QSize CDib::GetDimensions() const {
    if (!IsValid()) return QSize(0, 0);
    const auto width = static_cast<int32_t>(platform::ReadLe32(header_.data() + kInfoWidth));
    const auto height = static_cast<int32_t>(platform::ReadLe32(header_.data() + kInfoHeight));
    // A negative height marks a top-down bitmap; the returned height is its magnitude, e.g. -222
    // gives 222.
    return QSize(width, height < 0 ? -height : height);  // Read refused INT32_MIN
}

void CDib::SetStreamNames(const platform::ByteStream& f) {
    filePath_ = f.FilePath();
    fileName_ = f.FileName();
}

// Names the file from the last SetStreamNames; snprintf cuts the text at 511 characters.
void CDib::ShowFileError(int cause) const {
    char text[512];
    std::snprintf(text, sizeof text, "%s could not be opened (OS error information =  %d)",
                  fileName_.c_str(), cause);
    ShowMessage(text);
}

// On any returned code other than kOk the object is emptied; stream errors are shown here as
// kFileError, while the other codes are left for the caller to show.
int CDib::Read(platform::ByteStream& f) {
    Empty();
    SetStreamNames(f);
    int code = kOk;
    try {
        code = ReadBody(f);
    } catch (const DibResult& r) {
        code = r.code;
    } catch (const platform::ArchiveError& e) {
        ShowFileError(FileErrorCode(e));
        code = kFileError;
    } catch (const std::exception&) {
        ShowFileError(static_cast<int>(platform::ArchiveError::Cause::Generic));
        code = kFileError;
    }
    if (code != kOk) Empty();
    return code;
}

int CDib::ReadBody(platform::ByteStream& f) {
    // Everything is measured against what is left in the stream: a bitmap inside a layout
    // file is followed by other data, and a forged header must not make us allocate or
    // read more than is there.
    const uint64_t length = f.Length(), position = f.Position();
    // A position past the length leaves 0 rather than wrapping the unsigned subtraction.
    uint64_t left = length > position ? length - position : 0;

    uint8_t fileHeader[kFileHeaderSize];
    if (left < kFileHeaderSize) return kShortHeader;
    ReadExact(f, fileHeader, kFileHeaderSize, kShortHeader);
    left -= kFileHeaderSize;
    if (platform::ReadLe16(fileHeader + kFileType) != kTypeBM) return kNotBitmap;

    // The header block runs from the end of the file header to the image.
    const uint32_t offBits = platform::ReadLe32(fileHeader + kFileOffBits);
    // offBits must cover at least the 4-byte size field (14 + 4 = 18) and fit in what is left;
    // e.g. 54 gives a 40-byte block, and 118 gives 104 bytes for a header with a 16-colour table.
    if (offBits < kFileHeaderSize + 4 || offBits - kFileHeaderSize > left) return kShortHeader;
    std::vector<uint8_t> header(offBits - kFileHeaderSize);
    ReadExact(f, header.data(), header.size(), kShortHeader);
    left -= header.size();
    // Only the 40-byte header is accepted; any other size, such as 12, gives kNotWindowsBitmap.
    if (platform::ReadLe32(header.data() + kInfoSize) != kInfoHeaderSize) return kNotWindowsBitmap;
    // Checked after the size field: offBits may leave fewer than 40 bytes even when the field says
    // 40.
    if (header.size() < kInfoHeaderSize) return kShortHeader;

    const uint8_t* info = header.data();
    const uint32_t compression = platform::ReadLe32(info + kInfoCompression);
    if (compression == kCompressionRle8 || compression == kCompressionRle4) return kCompressed;

    const auto width = static_cast<int32_t>(platform::ReadLe32(info + kInfoWidth));
    const auto height = static_cast<int32_t>(platform::ReadLe32(info + kInfoHeight));
    // Height may be negative (top-down) but not zero; INT32_MIN is refused because its negation
    // does not fit in 32 bits.
    if (width <= 0 || height == 0 || height == INT32_MIN) return kNotBitmap;
    const uint64_t rows = height < 0 ? uint64_t(-int64_t{height}) : uint64_t(height);
    const uint16_t bitsPerPixel = platform::ReadLe16(info + kInfoBitCount);
    // Example: 290 pixels at 24 bits gives (6960 + 31) / 32 * 4 = 872 bytes per row, 870 of pixels
    // plus 2 of padding.
    const uint64_t stride = brand::bmp::RowStride(bitsPerPixel, static_cast<uint32_t>(width));
    // When one row alone exceeds kMaxImageBytes the product is not formed; the saturated value
    // then fails the size checks below.
    const uint64_t rowsBytes = stride > kMaxImageBytes ? UINT64_MAX : stride * rows;

    const uint32_t sizeField = platform::ReadLe32(info + kInfoSizeImage);
    // A non-zero size field wins; 0 falls back to rows times stride, e.g. 872 * 222 = 193584 for
    // the main background.
    const uint64_t imageSize = sizeField != 0 ? sizeField : rowsBytes;
    if (imageSize > kMaxImageBytes) return kShortImage;
    // Uncompressed pixels are addressed row by row: a block shorter than its rows would be
    // drawn from memory past its end.
    const bool rowsOfPixels =
        compression == kCompressionRgb || compression == kCompressionBitfields;
    if (rowsOfPixels && imageSize < rowsBytes) return kNotBitmap;

    const uint32_t clrUsed = platform::ReadLe32(info + kInfoClrUsed);
    uint64_t tableEntries = clrUsed;
    // With clrUsed 0 the table size follows the bit count, e.g. 4 bits gives 16 entries (64
    // bytes); bit counts without a rule expect no table.
    if (tableEntries == 0) tableEntries = ImpliedColourEntries(bitsPerPixel).value_or(0);
    if (kInfoHeaderSize + 4 * tableEntries > header.size()) return kShortHeader;

    if (imageSize > left) return kShortImage;
    // The buffer is allocated only once the whole image is known to be in the stream.
    std::vector<uint8_t> image(static_cast<size_t>(imageSize));
    ReadExact(f, image.data(), image.size(), kShortImage);

    // Members are set only after every check, so a failed read leaves the object as Empty made it.
    header_ = std::move(header);
    image_ = std::move(image);
    imageSize_ = static_cast<uint32_t>(imageSize);
    // A stride that needs more than 32 bits is stored as 0.
    rowStride_ = stride <= UINT32_MAX ? static_cast<uint32_t>(stride) : 0;
    colourEntries_ = ComputePaletteSize(bitsPerPixel);
    MakePalette();
    return kOk;
}

// Same rule as ReadBody's table check, so the entries counted here lie inside header_; a bit count
// without a rule and clrUsed 0 shows a message and gives no palette.
uint32_t CDib::ComputePaletteSize(uint16_t bitsPerPixel) {
    const uint32_t clrUsed = platform::ReadLe32(header_.data() + kInfoClrUsed);
    if (clrUsed != 0) return clrUsed;
    if (std::optional<uint32_t> entries = ImpliedColourEntries(bitsPerPixel)) return *entries;
    ShowMessage("CDib only supports 1, 8 and 24 bits per pixel");
    return 0;
}

int CDib::Write(platform::ByteStream& f) {
    // Nothing is written for an empty bitmap; Serialize turns kEmpty into a message.
    if (!IsValid()) return kEmpty;
    SetStreamNames(f);
    // The bit masks of a BI_BITFIELDS picture sit between the information header and the
    // colour table; without them the written file would describe other colours.
    size_t headerBytes = kInfoHeaderSize + size_t{4} * colourEntries_;
    if (platform::ReadLe32(header_.data() + kInfoCompression) == kCompressionBitfields &&
        header_.size() >= headerBytes + kBitfieldMasksSize)
        headerBytes += kBitfieldMasksSize;

    uint8_t fileHeader[kFileHeaderSize] = {};
    const auto offBits = static_cast<uint32_t>(kFileHeaderSize + headerBytes);
    platform::WriteLe16(fileHeader + kFileType, kTypeBM);
    // File size is offBits plus imageSize_, e.g. 54 + 193584 = 193638 for the main background.
    platform::WriteLe32(fileHeader + kFileSize, offBits + imageSize_);
    platform::WriteLe32(fileHeader + kFileOffBits, offBits);
    try {
        f.Write(fileHeader, sizeof fileHeader);
        f.Write(header_.data(), headerBytes);
        f.Write(image_.data(), image_.size());
    } catch (const platform::ArchiveError& e) {
        ShowFileError(FileErrorCode(e));
        return kFileError;
    } catch (const std::exception&) {
        ShowFileError(static_cast<int>(platform::ArchiveError::Cause::Generic));
        return kFileError;
    }
    return kOk;
}

// Rebuilds palette_ from the table's blue, green, red bytes; with no entries it returns false and
// leaves palette_ untouched. A trailing partial entry is skipped by the i + 3 bound.
bool CDib::MakePalette() {
    cache_ = QImage();
    if (colourEntries_ == 0) return false;
    palette_.clear();
    const std::span<const uint8_t> table = ColourTable();
    palette_.reserve(colourEntries_);
    for (size_t i = 0; i + 3 < table.size(); i += 4)
        palette_.push_back(qRgb(table[i + 2], table[i + 1], table[i]));
    return true;
}

void CDib::ReadFromResource(int id, const char* type) {
    // A missing resource leaves the bitmap unchanged without a message; a found one is copied into
    // a memory stream and read like a file, and Read's result code is not passed on.
    const std::span<const uint8_t> bytes = brand::FindBrandResource(id, type ? type : "");
    if (bytes.empty()) return;
    platform::MemoryStream memory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    Read(memory);
}

void CDib::ReadFromFile(const std::string& path) {
    std::string error;
    std::unique_ptr<platform::FileStream> file =
        platform::FileStream::Open(path, platform::FileStream::Mode::Read, &error);
    // Unlike Read's codes, a file that cannot be opened is reported by throwing.
    if (!file)
        throw platform::ArchiveError(platform::ArchiveError::Cause::Generic,
                                     path + " could not be opened: " + error);
    platform::CArchive ar(*file, platform::CArchive::load);
    Serialize(ar);
}

void CDib::Serialize(platform::CArchive& ar) {
    // The bitmap is its BMP bytes at the archive's logical position, with no prefix.
    ar.Flush();
    const char* text = nullptr;
    if (ar.IsLoading()) {
        const int code = Read(ar.Stream());
        if (code == kOk) return;
        // Each failure becomes a message and a CDibUserException; kFileError was already shown by
        // Read, and kShortImage falls to the default text.
        switch (code) {
            case kCompressed:
                text = "Compressed bitmaps not supported";
                break;
            case kNotWindowsBitmap:
                text = "Is not a Windows 3.x or Windows NT BMP (OS/2 BMP?)";
                break;
            case kNotBitmap:
                text = "Invalid bitmap file";
                break;
            case kShortHeader:
                text = "Error reading header";
                break;
            case kFileError:
                break;  // shown by Read
            default:
                text = "Unknown IO error during read";
                break;
        }
        if (text) ShowMessage(text);
        Empty();
        throw CDibUserException(text ? text : "Bitmap file error during read");
    }
    const int code = Write(ar.Stream());
    if (code == kOk) return;
    // kFileError was already shown by Write; every failure still ends in a thrown
    // CDibUserException.
    switch (code) {
        case kEmpty:
            text = "Bitmap is empty!";
            break;
        case kFileError:
            break;  // shown by Write
        default:
            text = "Unknown IO error during write";
            break;
    }
    if (text) ShowMessage(text);
    throw CDibUserException(text ? text : "Bitmap file error during write");
}
