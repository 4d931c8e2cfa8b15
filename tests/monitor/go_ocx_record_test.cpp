// The layout record of an item, byte for byte, over a memory stream.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "monitor/go_ocx.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/ui/message_box.h"
#include "tests/monitor/worked_layout.h"
#include "tests/support/qt_test_application.h"

namespace {

using monitor::CGoOcx;
using monitor_test::CBytes;
using Bytes = std::vector<uint8_t>;

// Matches the worked layout's first item: module QA410, type Base at (5, 5), address 0x2000, point
// 0 and no server. Its blob is the printer state, so its record ends with those state bytes.
std::unique_ptr<CGoOcx> Printer() {
    auto item =
        std::make_unique<CGoOcx>("QA410", "Base", monitor_test::kPrinterClsid, 5, 5, 0x2000, 0, "");
    item->SetBlob(monitor_test::PrinterBlob());
    return item;
}

// Matches the worked layout's second item at (50, 5). It is given no blob, so its record carries a
// state length of zero and no state bytes.
std::unique_ptr<CGoOcx> Tank() {
    return std::make_unique<CGoOcx>("QA410", "Tank1", monitor_test::kTankClsid, 50, 5, 0x2000, 0,
                                    "");
}

// Reads the items of an archive that starts with the document's class tag.
std::vector<std::unique_ptr<CGoOcx>> ReadItems(const Bytes& bytes, size_t* end = nullptr) {
    platform::MemoryStream stream(bytes);
    platform::CArchive ar(stream, platform::CArchive::load);
    // The document's tag takes 17 bytes: six bytes, then the 11-character name CVistra2Doc.
    // Reading it first puts the stream at the item count.
    ar.ReadClass();
    std::vector<std::unique_ptr<CGoOcx>> items;
    // Each object is read as a CGoOcx. A count of zero leaves the vector empty.
    for (uint64_t n = ar.ReadCount(); n > 0; --n) items.emplace_back(ar.ReadObjectAs<CGoOcx>());
    // The stream position lets a test check how far reading got: the whole file, or only part of
    // it.
    if (end) *end = stream.Position();
    return items;
}

class GoOcxRecordTest : public ::testing::Test {
protected:
    // Items are Qt widgets, so a Qt application must exist before any item is built.
    void SetUp() override { support_test::EnsureQtApplication(); }
};

TEST_F(GoOcxRecordTest, TheItemsWriteTheWorkedLayoutsRecords) {
    platform::MemoryStream stream;
    {
        platform::CArchive ar(stream, platform::CArchive::store);
        ar.WriteClass("CVistra2Doc", 0);  // the document's class takes index 1
        const auto printer = Printer();
        const auto tank = Tank();
        // The count comes before the objects, as ReadItems expects it.
        ar.WriteCount(2);
        ar << static_cast<const CGoOcx*>(printer.get()) << static_cast<const CGoOcx*>(tank.get());
        // Close runs inside the scope so everything written is in the stream before Data is taken.
        ar.Close();
    }
    const Bytes written = stream.Data();
    // Drops the 17-byte document tag, so only the count and the item records are compared.
    const Bytes items(written.begin() + 17, written.end());
    EXPECT_EQ(items, monitor_test::WorkedItems());
}

TEST_F(GoOcxRecordTest, EveryFieldIsReadBackAndABlobOfLengthZeroHasNoBytes) {
    // The document tag is built by hand and the worked items follow it. Reading must then stop
    // exactly at the last byte.
    const Bytes file = CBytes()
                           .Hex({0xFF, 0xFF, 0x00, 0x00, 0x0B, 0x00})
                           .Text("CVistra2Doc")
                           .Append(monitor_test::WorkedItems())
                           .Get();
    size_t end = 0;
    const auto items = ReadItems(file, &end);
    EXPECT_EQ(end, file.size());
    ASSERT_EQ(items.size(), 2u);
    const CGoOcx& a = *items[0];
    EXPECT_EQ(a.Module(), "QA410");
    EXPECT_EQ(a.Type(), "Base");
    EXPECT_EQ(a.Clsid(), monitor_test::kPrinterClsid);
    EXPECT_EQ(a.X(), 5);
    EXPECT_EQ(a.Y(), 5);
    EXPECT_EQ(a.Address(), 0x2000u);
    EXPECT_EQ(a.Point(), 0u);
    EXPECT_EQ(a.Server(), "");
    EXPECT_EQ(a.Blob(), monitor_test::PrinterBlob());
    EXPECT_EQ(items[1]->Type(), "Tank1");
    EXPECT_EQ(items[1]->X(), 50);
    // A zero state length gives an empty blob and reads no state bytes; the end check above shows
    // nothing is left over.
    EXPECT_TRUE(items[1]->Blob().empty());
}

// One item of the given schema, its record, then a marker.
Bytes OneItemOfSchema(int schema) {
    // The schema argument goes into the CGoOcx class tag. The record follows: a state length of 2,
    // three strings, x written as the unsigned bits of -5, then y, address, point, the server and
    // the two state bytes.
    return CBytes()
        .Hex({0xFF, 0xFF, 0x00, 0x00, 0x0B, 0x00})
        .Text("CVistra2Doc")
        .Hex({0x01, 0x00, 0xFF, 0xFF, schema, 0x00, 0x06, 0x00})
        .Text("CGoOcx")
        .U32(2)
        .String("PAD310")
        .String("Keypad")
        .String("{K}")
        .U32(static_cast<uint32_t>(-5))
        .U32(7)
        .U32(0x3000)
        .U32(1)
        .String("pc7")
        .Hex({0xAB, 0xCD})
        .Get();
}

// Schema 1 reads the whole record but shows a box with the text "1". Schema 2 builds an item with
// empty fields and reads nothing past the class tag.
TEST_F(GoOcxRecordTest, SchemaOneShowsOneAndReadsSchemaTwoReadsNothing) {
    {
        platform::MessageBoxRecorder boxes;
        size_t end = 0;
        const auto items = ReadItems(OneItemOfSchema(1), &end);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"1"});
        EXPECT_EQ(items[0]->X(), -5);
        EXPECT_EQ(items[0]->Server(), "pc7");
        EXPECT_EQ(items[0]->Blob(), (Bytes{0xAB, 0xCD}));
        // For schema 1 every byte is read, so the next object would start in the right place.
        EXPECT_EQ(end, OneItemOfSchema(1).size());
    }
    {
        platform::MessageBoxRecorder boxes;
        size_t end = 0;
        const auto items = ReadItems(OneItemOfSchema(2), &end);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(boxes.Count(), 0u);
        EXPECT_EQ(items[0]->Module(), "");
        // Nothing of the record was read: the rest of the file is out of step.
        EXPECT_EQ(end, 17u + 2 + 12);
    }
}

TEST_F(GoOcxRecordTest, AStateLongerThanTheFileIsRefusedBeforeAnythingIsAllocated) {
    Bytes file = OneItemOfSchema(0);
    // The blob length (just after the class tag) claims 4 GB.
    const size_t lengthAt = 17 + 2 + 12;
    // All four length bytes become 0xFF, a claim of 4294967295 bytes in a file under a hundred
    // bytes long. The read must throw ArchiveError instead of building a buffer that size.
    for (size_t i = 0; i < 4; ++i) file[lengthAt + i] = 0xFF;
    EXPECT_THROW(ReadItems(file), platform::ArchiveError);
}

}  // namespace
