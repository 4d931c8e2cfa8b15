// CDib: reading, writing and serialising BMP files.
#include "brand/dib.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/bytes/little_endian.h"
#include "platform/ui/message_box.h"
#include "tests/brand/bmp_builder.h"
#include "tests/fixtures/test_files.h"

namespace {

using brand_test::BmpSpec;
using brand_test::MakeBmp;
using platform::CArchive;
using platform::MemoryStream;
using support_test::TempDir;

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector.
std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies a span into a vector so gtest can compare and print the contents.
std::vector<uint8_t> Bytes(std::span<const uint8_t> s) {
    return {s.begin(), s.end()};
}

// What a reader of the file must keep: header and colour table, then the image.
void ExpectSamePicture(const CDib& a, const std::vector<uint8_t>& file) {
    // The fixed offsets assume a 40-byte information header right after the 14-byte file header
    // (14 + 40 = 54). The colour table follows, then the image runs to the end of the file.
    ASSERT_TRUE(a.IsValid());
    const size_t tableBytes = 4 * a.ColourEntries();
    EXPECT_EQ(Bytes(a.HeaderBlock().first(40 + tableBytes)),
              std::vector<uint8_t>(file.begin() + 14, file.begin() + 54 + tableBytes));
    EXPECT_EQ(Bytes(a.ImageBits()),
              std::vector<uint8_t>(file.begin() + 54 + tableBytes, file.end()));
}

struct RoundTripCase {
    const char* name;
    BmpSpec spec;
    // The colour-table size Read must report: 0 for 24 bits and 256 for 8 bits.
    uint32_t entries;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class DibRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(DibRoundTrip, ThroughFileKeepsEveryByte) {
    const RoundTripCase& c = GetParam();
    const std::vector<uint8_t> original = MakeBmp(c.spec);
    TempDir dir;
    {
        std::ofstream(dir.File("in.bmp"), std::ios::binary)
            .write(reinterpret_cast<const char*>(original.data()),
                   static_cast<std::streamsize>(original.size()));
    }
    platform::MessageBoxRecorder boxes;
    CDib dib;
    auto in = platform::FileStream::Open(dir.File("in.bmp"), platform::FileStream::Mode::Read);
    ASSERT_TRUE(in);
    ASSERT_EQ(dib.Read(*in), CDib::kOk);
    // Reading from a file stream records that stream's path and the bare file name.
    EXPECT_EQ(dib.FilePath(), dir.File("in.bmp"));
    EXPECT_EQ(dib.FileName(), "in.bmp");
    EXPECT_EQ(dib.ColourEntries(), c.entries);
    EXPECT_EQ(dib.Palette().size(), c.entries);
    // MakePalette succeeds only when there is a colour table.
    EXPECT_EQ(dib.MakePalette(), c.entries != 0);
    EXPECT_EQ(dib.GetDimensions(), QSize(c.spec.width, std::abs(c.spec.height)));
    EXPECT_EQ(dib.RowStride(), brand_test::Stride(c.spec));
    ExpectSamePicture(dib, original);

    auto out = platform::FileStream::Open(dir.File("out.bmp"), platform::FileStream::Mode::Write);
    ASSERT_TRUE(out);
    ASSERT_EQ(dib.Write(*out), CDib::kOk);
    out->Close();
    // Write must reproduce the original bytes exactly. In the size-field-zero case, that means the
    // zero is written back unchanged.
    EXPECT_EQ(Slurp(dir.File("out.bmp")), original);

    // Reading the written file by path must give the same picture again.
    CDib again;
    again.ReadFromFile(dir.File("out.bmp"));
    ExpectSamePicture(again, original);
    // None of these formats may show a message box.
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_P(DibRoundTrip, ThroughArchiveWithDataAroundIt) {
    const RoundTripCase& c = GetParam();
    const std::vector<uint8_t> original = MakeBmp(c.spec);
    CDib dib;
    MemoryStream source(original);
    ASSERT_EQ(dib.Read(source), CDib::kOk);

    MemoryStream stream;
    {
        CArchive ar(stream, CArchive::store);
        // The values stored before and after the picture check that Serialize uses exactly the
        // picture's bytes in both directions.
        ar << uint32_t{0xC0FFEE};
        dib.Serialize(ar);
        ar << std::string("after the picture") << int32_t{-42};
        ar.Close();
    }
    // The picture is its BMP bytes, without a length prefix.
    const std::vector<uint8_t>& stored = stream.Data();
    // The 4-byte marker comes first, then the BMP bytes verbatim.
    ASSERT_GE(stored.size(), 4 + original.size());
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 4,
                                   stored.begin() + 4 + static_cast<long>(original.size())),
              original);

    // Rewinds and reads everything back in the order it was stored.
    stream.Seek(0);
    CArchive ar(stream, CArchive::load);
    uint32_t before = 0;
    std::string text;
    int32_t number = 0;
    CDib loaded;
    ar >> before;
    loaded.Serialize(ar);
    ar >> text >> number;
    EXPECT_EQ(before, 0xC0FFEEu);
    EXPECT_EQ(text, "after the picture");
    EXPECT_EQ(number, -42);
    ExpectSamePicture(loaded, original);
    EXPECT_EQ(loaded.ToImage(), dib.ToImage());
}

TEST_P(DibRoundTrip, AsObjectWithClassReference) {
    const RoundTripCase& c = GetParam();
    CDib dib;
    MemoryStream source(MakeBmp(c.spec));
    ASSERT_EQ(dib.Read(source), CDib::kOk);

    MemoryStream stream;
    {
        CArchive ar(stream, CArchive::store);
        // Storing through a CObject pointer puts a class reference ahead of the picture.
        ar << static_cast<const platform::CObject*>(&dib) << int32_t{7};
        ar.Close();
    }
    // The stream must begin with exactly this ten-byte tag, whose last four bytes are the class
    // name.
    const std::vector<uint8_t> tag{0xFF, 0xFF, 0x00, 0x00, 0x04, 0x00, 'C', 'D', 'i', 'b'};
    EXPECT_EQ(std::vector<uint8_t>(stream.Data().begin(), stream.Data().begin() + 10), tag);

    stream.Seek(0);
    CArchive ar(stream, CArchive::load);
    // The object is created from the stored class reference, and ownership passes to the
    // unique_ptr.
    std::unique_ptr<CDib> loaded(ar.ReadObjectAs<CDib>());
    int32_t after = 0;
    ar >> after;
    ASSERT_TRUE(loaded);
    EXPECT_EQ(after, 7);
    EXPECT_STREQ(loaded->GetRuntimeClass()->className, "CDib");
    EXPECT_EQ(Bytes(loaded->ImageBits()), Bytes(dib.ImageBits()));
    EXPECT_EQ(Bytes(loaded->HeaderBlock()), Bytes(dib.HeaderBlock()));
}

INSTANTIATE_TEST_SUITE_P(
    Dib, DibRoundTrip,
    ::testing::Values(
        RoundTripCase{"Rgb24", BmpSpec{.width = 5, .height = 3, .bitsPerPixel = 24}, 0},
        RoundTripCase{"Indexed8", BmpSpec{.width = 7, .height = 4, .bitsPerPixel = 8}, 256},
        RoundTripCase{"Indexed8SizeFieldZero",
                      BmpSpec{.width = 3, .height = 2, .bitsPerPixel = 8, .writeSizeImage = false},
                      256}),
    [](const auto& info) { return std::string(info.param.name); });

// Malformed input: the code Read gives, and the message Serialize shows before it throws.
struct MalformedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
    const char* message;
};

// Drops the last drop bytes; drop must not exceed the vector's size.
std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t drop) {
    v.resize(v.size() - drop);
    return v;
}

// A small valid picture with one 32-bit header field forged.
void Patch(std::vector<uint8_t>& v, size_t offset, uint32_t value) {
    // The value is written little-endian, as the BMP fields are stored.
    platform::WriteLe32(v.data() + offset, value);
}

std::vector<uint8_t> Forge(BmpSpec spec, size_t offset, uint32_t value) {
    std::vector<uint8_t> v = MakeBmp(spec);
    Patch(v, offset, value);
    return v;
}

// The width and height fields come after the 14-byte file header and the 4-byte header size, at
// offsets 18 and 22.
constexpr size_t kWidthField = 18, kHeightField = 22;

std::vector<MalformedCase> MalformedCases() {
    std::vector<uint8_t> notBm = MakeBmp({});
    notBm[0] = 'X';
    // Both dimensions are set to the largest positive 32-bit value, with no size field. The data
    // cannot hold the implied image, so Read gives kShortImage.
    std::vector<uint8_t> huge = Forge({.writeSizeImage = false}, kWidthField, 0x7FFFFFFF);
    Patch(huge, kHeightField, 0x7FFFFFFF);
    // The width becomes 100000 while the size field stays that of the 5 × 3 picture. A field
    // smaller than the rows need gives kNotBitmap.
    std::vector<uint8_t> hugeSmallField = Forge({}, kWidthField, 100000);
    // Cutting 900 of the 1102 bytes of the default 5 × 3 8-bit file leaves 202, which ends inside
    // the colour table. An image offset of 16 points into the headers. A table shorter than the
    // bit count implies, or than clrUsed claims, also counts as a short header.
    return {
        {"TruncatedFileHeader",
         {'B', 'M', 1, 2, 3, 4, 5},
         CDib::kShortHeader,
         "Error reading header"},
        {"TruncatedHeaderBlock", Cut(MakeBmp({.bitsPerPixel = 8}), 900), CDib::kShortHeader,
         "Error reading header"},
        {"ImageOffsetInsideFileHeader", MakeBmp({.offBits = 16}), CDib::kShortHeader,
         "Error reading header"},
        {"NotBM", notBm, CDib::kNotBitmap, "Invalid bitmap file"},
        {"Os2CoreHeader", MakeBmp({.infoSize = 12}), CDib::kNotWindowsBitmap,
         "Is not a Windows 3.x or Windows NT BMP (OS/2 BMP?)"},
        {"Rle8", MakeBmp({.bitsPerPixel = 8, .compression = 1}), CDib::kCompressed,
         "Compressed bitmaps not supported"},
        {"Rle4", MakeBmp({.bitsPerPixel = 4, .compression = 2}), CDib::kCompressed,
         "Compressed bitmaps not supported"},
        {"ShortColourTable", MakeBmp({.bitsPerPixel = 8, .tableEntries = 16}), CDib::kShortHeader,
         "Error reading header"},
        {"ForgedColourCount",
         MakeBmp({.bitsPerPixel = 8, .clrUsed = 0xFFFFFFFF, .tableEntries = 4}), CDib::kShortHeader,
         "Error reading header"},
        {"ShortImage", Cut(MakeBmp({.width = 9, .height = 6}), 5), CDib::kShortImage,
         "Unknown IO error during read"},
        {"HugeDimensions", huge, CDib::kShortImage, "Unknown IO error during read"},
        {"HugeSizeField", Forge({}, 34, 0xFFFFFFF0), CDib::kShortImage,
         "Unknown IO error during read"},
        {"SizeFieldShorterThanRows", hugeSmallField, CDib::kNotBitmap, "Invalid bitmap file"},
        {"ZeroWidth", MakeBmp({.width = 0, .writeSizeImage = false}), CDib::kNotBitmap,
         "Invalid bitmap file"},
        {"ZeroHeight", Forge({}, kHeightField, 0), CDib::kNotBitmap, "Invalid bitmap file"},
    };
}

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class DibMalformed : public ::testing::TestWithParam<MalformedCase> {};

// A good picture is read first, so the test shows that a failed Read clears what was there.
TEST_P(DibMalformed, ReadRefusesAndLeavesObjectEmpty) {
    const MalformedCase& c = GetParam();
    platform::MessageBoxRecorder boxes;
    CDib dib;
    MemoryStream good(MakeBmp({}));
    ASSERT_EQ(dib.Read(good), CDib::kOk);

    MemoryStream stream(c.bytes);
    EXPECT_EQ(dib.Read(stream), c.code);
    EXPECT_FALSE(dib.IsValid());
    EXPECT_EQ(dib.GetDimensions(), QSize(0, 0));
    EXPECT_EQ(dib.ImageSize(), 0u);
    EXPECT_TRUE(dib.Palette().empty());
    // A refused read never reports a position past the end of the given bytes.
    EXPECT_LE(stream.Position(), c.bytes.size());
    EXPECT_EQ(boxes.Count(), 0u);  // Read itself shows nothing for these
}

TEST_P(DibMalformed, SerializeShowsMessageAndThrows) {
    const MalformedCase& c = GetParam();
    platform::MessageBoxRecorder boxes;
    std::vector<uint8_t> bytes = c.bytes;
    MemoryStream stream(bytes);
    CArchive ar(stream, CArchive::load);
    CDib dib;
    // Loading through an archive must throw CDibUserException after showing exactly one box with
    // the case's text.
    EXPECT_THROW(dib.Serialize(ar), CDibUserException);
    EXPECT_FALSE(dib.IsValid());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts().front(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Dib, DibMalformed, ::testing::ValuesIn(MalformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dib, ThirtyTwoBitsShowsBitCountMessageButLoads) {
    platform::MessageBoxRecorder boxes;
    CDib dib;
    MemoryStream stream(MakeBmp({.width = 4, .height = 2, .bitsPerPixel = 32}));
    ASSERT_EQ(dib.Read(stream), CDib::kOk);
    // The message names only 1, 8 and 24 bits, yet the 32-bit picture still loads, without a
    // colour table.
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"CDib only supports 1, 8 and 24 bits per pixel"});
    EXPECT_TRUE(dib.IsValid());
    EXPECT_EQ(dib.ColourEntries(), 0u);
    EXPECT_EQ(dib.GetDimensions(), QSize(4, 2));
    EXPECT_FALSE(dib.ToImage().isNull());
}

TEST(Dib, TwentyFourBitsHasNoPalette) {
    CDib dib;
    MemoryStream stream(MakeBmp({}));
    ASSERT_EQ(dib.Read(stream), CDib::kOk);
    EXPECT_EQ(dib.ColourEntries(), 0u);
    EXPECT_FALSE(dib.MakePalette());
    EXPECT_TRUE(dib.Palette().empty());
}

TEST(Dib, PaletteComesFromColourTable) {
    CDib dib;
    MemoryStream stream(MakeBmp({.bitsPerPixel = 8}));
    ASSERT_EQ(dib.Read(stream), CDib::kOk);
    ASSERT_EQ(dib.Palette().size(), 256u);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(dib.Palette()[i], brand_test::TestPalette(i)) << i;
}

TEST(Dib, ReadStopsAtTheEndOfThePicture) {
    std::vector<uint8_t> bytes = MakeBmp({.bitsPerPixel = 8});
    const size_t pictureSize = bytes.size();
    bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
    MemoryStream stream(bytes);
    CDib dib;
    // The five bytes after the picture must stay unread, leaving them for whatever reads the
    // stream next.
    ASSERT_EQ(dib.Read(stream), CDib::kOk);
    EXPECT_EQ(stream.Position(), pictureSize);
}

TEST(Dib, StoringEmptyShowsMessageAndThrows) {
    platform::MessageBoxRecorder boxes;
    CDib dib;
    MemoryStream stream;
    // An empty CDib cannot be stored. Between them, Write and Serialize show the message exactly
    // once.
    EXPECT_EQ(dib.Write(stream), CDib::kEmpty);
    CArchive ar(stream, CArchive::store);
    EXPECT_THROW(dib.Serialize(ar), CDibUserException);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Bitmap is empty!"});
}

TEST(Dib, FileErrorShowsOpenMessage) {
    // A stream that fails as a broken disk would.
    class FailingStream : public platform::ByteStream {
    public:
        // Every read throws an ArchiveError carrying EIO, and every write throws one without an
        // errno.
        size_t Read(void*, size_t) override {
            throw platform::ArchiveError(platform::ArchiveError::Cause::Generic, "read failed",
                                         EIO);
        }
        void Write(const void*, size_t) override {
            throw platform::ArchiveError(platform::ArchiveError::Cause::Generic, "write failed");
        }
        uint64_t Position() const override { return 0; }
        void Seek(uint64_t) override {}
        uint64_t Length() const override { return 1000; }
        // This name is what both message texts begin with.
        std::string FileName() const override { return "layout.pxl"; }
    };
    platform::MessageBoxRecorder boxes;
    FailingStream failing;
    CDib dib;
    EXPECT_EQ(dib.Read(failing), CDib::kFileError);
    MemoryStream good(MakeBmp({}));
    ASSERT_EQ(dib.Read(good), CDib::kOk);
    EXPECT_EQ(dib.Write(failing), CDib::kFileError);
    // The read text carries EIO's value, 5 on Linux. The double space before the number is part of
    // the expected text.
    const std::string readText = "layout.pxl could not be opened (OS error information =  5)";
    const std::string writeText = "layout.pxl could not be opened (OS error information =  1)";
    // The failing Read and the failing Write each show one box; the good Read between them shows
    // none.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{readText, writeText}));

    // Serialize adds no second box for a file error.
    boxes.Clear();
    CArchive ar(failing, CArchive::load);
    EXPECT_THROW(dib.Serialize(ar), CDibUserException);
    // Serialize throws, and the only box is the open message from the failed read.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{readText});
}

TEST(Dib, UnknownResourceLeavesObjectAsItWas) {
    CDib dib;
    MemoryStream stream(MakeBmp({.width = 6, .height = 2}));
    ASSERT_EQ(dib.Read(stream), CDib::kOk);
    // Neither an unknown resource id nor an unknown type changes anything, so the earlier 6 × 2
    // picture stays.
    dib.ReadFromResource(9999, "BACKGROUND");
    dib.ReadFromResource(5000, "NOSUCHTYPE");
    EXPECT_EQ(dib.GetDimensions(), QSize(6, 2));
}

TEST(Dib, ReadFromMissingFileThrowsArchiveError) {
    TempDir dir;
    CDib dib;
    // A missing file surfaces as the stream's ArchiveError, not as a CDib return code.
    EXPECT_THROW(dib.ReadFromFile(dir.File("missing.bmp")), platform::ArchiveError);
}

TEST(Dib, RegisteredForArchives) {
    const platform::CRuntimeClass* cls = platform::FindRuntimeClass("CDib");
    ASSERT_NE(cls, nullptr);
    // The lookup by name finds the same class object as CDib's own accessor. It has schema 0 and
    // creates an empty CDib.
    EXPECT_EQ(cls, CDib::GetThisClass());
    EXPECT_EQ(cls->schema, 0u);
    std::unique_ptr<platform::CObject> object(cls->CreateObject());
    ASSERT_NE(dynamic_cast<CDib*>(object.get()), nullptr);
    EXPECT_FALSE(static_cast<CDib*>(object.get())->IsValid());
}

}  // namespace
