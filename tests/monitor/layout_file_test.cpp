// The layout file: the worked layout read field by field and written back byte
// for byte, the old format, files that cannot be read, and saving.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "monitor/go_ocx.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "monitor/vistra2_view.h"
#include "platform/archive/byte_stream.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/test_files.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/monitor/worked_layout.h"
#include "tests/support/qt_test_application.h"

namespace {

using monitor::CVistra2Doc;
using monitor_test::CBytes;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

// The worked picture is read once. Its last 16 bytes are the pixel bits compared in the
// field-by-field test.
const Bytes kWorkedPicture = monitor_test::WorkedPicture();

// A string, to compare with what ReadFile returns.
std::string WorkedText() {
    const Bytes bytes = monitor_test::WorkedLayout();
    return std::string(bytes.begin(), bytes.end());
}

class LayoutFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        ::setenv("VANTOR_TESTCTL_CLASSES",
                 (std::string(monitor_test::kPrinterClsid) + "=CQA410Ctrl," +
                  monitor_test::kTankClsid + "=")
                     .c_str(),
                 1);
        // The monitor runs outside edit mode. view_ stays empty until a test makes one, so until
        // then items get no controls.
        app_ = monitor_test::MakeMonitor(folder_, false);
        doc_ = std::make_unique<CVistra2Doc>(*app_);
    }
    // The view goes before the document because it is built on it; app_ goes later, when the
    // members are destroyed.
    void TearDown() override {
        view_.reset();
        doc_.reset();
        ::unsetenv("VANTOR_TESTCTL_CLASSES");
    }
    // Writes the bytes into the test folder and returns the full path for opening.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string path = folder_.File(name);
        support_test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
    // Takes the layout exactly as WriteLayout would write it, using a memory stream instead of a
    // file.
    Bytes Saved(CVistra2Doc& doc) {
        platform::MemoryStream stream;
        doc.WriteLayout(stream);
        return stream.Data();
    }

    monitor_test::CKeepCurrentFolder keep_;
    monitor_test::CMonitorFolder folder_;
    std::unique_ptr<monitor::MonitorApp> app_;
    std::unique_ptr<CVistra2Doc> doc_;
    std::unique_ptr<monitor::CVistra2View> view_;
};

TEST_F(LayoutFileTest, TheWorkedLayoutIsReadFieldByField) {
    // The offsets used below (17, 37 and the second item's class reference) assume this 282-byte
    // layout.
    ASSERT_EQ(monitor_test::WorkedLayout().size(), 282u);
    platform::MessageBoxRecorder boxes;
    ASSERT_TRUE(doc_->OnOpenDocument(Write("worked.pxl", monitor_test::WorkedLayout())));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(doc_->WindowPosition(), QPoint(100, 80));
    EXPECT_EQ(doc_->Width(), 400);
    EXPECT_EQ(doc_->Height(), 400);
    EXPECT_EQ(doc_->BackgroundMode(), monitor::BACKGROUND_TILE);
    EXPECT_FALSE(doc_->OldFormat());
    // Reading a file does not mark the document as modified.
    EXPECT_FALSE(doc_->IsModified());
    EXPECT_EQ(doc_->PathName(), folder_.File("worked.pxl"));
    ASSERT_EQ(doc_->Items().size(), 2u);
    const monitor::ItemRecord& a = doc_->Items()[0]->Record();
    EXPECT_EQ(a.module, "QA410");
    EXPECT_EQ(a.type, "Base");
    EXPECT_EQ(a.clsid, monitor_test::kPrinterClsid);
    EXPECT_EQ(QPoint(a.x, a.y), QPoint(5, 5));
    EXPECT_EQ(a.address, 0x2000u);
    EXPECT_EQ(a.point, 0u);
    EXPECT_EQ(a.server, "");
    EXPECT_EQ(a.blob, monitor_test::PrinterBlob());
    const monitor::ItemRecord& b = doc_->Items()[1]->Record();
    EXPECT_EQ(b.type, "Tank1");
    EXPECT_EQ(b.clsid, monitor_test::kTankClsid);
    EXPECT_EQ(QPoint(b.x, b.y), QPoint(50, 5));
    EXPECT_TRUE(b.blob.empty());
    const CDib& picture = doc_->Background();
    // A 2 x 2 picture at 24 bits: each 6-byte row is padded to 8 bytes, giving 16 bytes of bits,
    // the picture's last 16 bytes.
    EXPECT_EQ(picture.GetDimensions(), QSize(2, 2));
    EXPECT_EQ(picture.BitsPerPixel(), 24);
    EXPECT_EQ(Bytes(picture.ImageBits().begin(), picture.ImageBits().end()),
              Bytes(kWorkedPicture.end() - 16, kWorkedPicture.end()));
}

TEST_F(LayoutFileTest, SavingWithoutViewsOrWithControlsGivingTheSameStatesGivesTheSameBytes) {
    ASSERT_TRUE(doc_->OnOpenDocument(Write("worked.pxl", monitor_test::WorkedLayout())));
    // With no view, no control exists, so every state is written exactly as it was read.
    EXPECT_EQ(Saved(*doc_), monitor_test::WorkedLayout());

    // The controls made for the items store the same states.
    view_ = std::make_unique<monitor::CVistra2View>(*doc_);
    // The file is opened again now that a view exists, so the view hosts a control for each item.
    ASSERT_TRUE(doc_->OnOpenDocument(Write("worked.pxl", monitor_test::WorkedLayout())));
    ASSERT_TRUE(doc_->Items()[0]->Hosted());
    ASSERT_TRUE(doc_->Items()[1]->Hosted());
    EXPECT_EQ(Saved(*doc_), monitor_test::WorkedLayout());

    // Through the file: the same bytes on disk.
    ASSERT_TRUE(doc_->OnSaveDocument(folder_.File("again.pxl")));
    // Saving to disk gives the same bytes as saving to memory.
    EXPECT_EQ(support_test::ReadFile(folder_.File("again.pxl")), WorkedText());
}

TEST_F(LayoutFileTest, TheMainWindowsPositionIsStored) {
    ASSERT_TRUE(doc_->OnOpenDocument(Write("worked.pxl", monitor_test::WorkedLayout())));
    // Saving takes the main window's position from this callback.
    doc_->SetMainWindowPosition([] { return std::optional<QPoint>(QPoint(321, 123)); });
    const Bytes saved = Saved(*doc_);
    // Bytes 17 to 25 come right after the document's class tag: x, then y, each in four bytes.
    EXPECT_EQ(Bytes(saved.begin() + 17, saved.begin() + 25), (CBytes().U32(321).U32(123).Get()));
    EXPECT_EQ(doc_->WindowPosition(), QPoint(321, 123));
}

// The worked layout's content in the old format: the five numbers, the
// picture, the items as CType1Object and one CType2Object.
Bytes OldFormatLayout();

// The worked layout with another window position and size.
Bytes WorkedLayoutAt(int x, int y, int width, int height) {
    // Overwrites the four numbers at bytes 17 to 33, just after the document's class tag.
    Bytes file = monitor_test::WorkedLayout();
    const Bytes numbers = CBytes()
                              .U32(static_cast<uint32_t>(x))
                              .U32(static_cast<uint32_t>(y))
                              .U32(static_cast<uint32_t>(width))
                              .U32(static_cast<uint32_t>(height))
                              .Get();
    std::copy(numbers.begin(), numbers.end(), file.begin() + 17);
    return file;
}

// Sizes and positions are held, as a file is read, to what a window
// coordinate takes (-32768 to 32767, sizes from 0): a file inside these
// bounds is saved byte for byte as read, one beyond them differs only where
// it was beyond. Files of the old format are held the same way.
TEST_F(LayoutFileTest, SizesAndPositionsAreHeldToWhatAWindowTakes) {
    constexpr int kMax = std::numeric_limits<int32_t>::max();
    constexpr int kMin = std::numeric_limits<int32_t>::min();
    using Points = std::vector<std::pair<int, int>>;
    // The items use the tank's class, which stores no state.
    const auto file = [](int x, int y, int width, int height, const Points& items) {
        return monitor_test::LayoutFile(x, y, width, height, monitor_test::kTankClsid, items);
    };
    Bytes oldBeyond = OldFormatLayout();
    const Bytes numbers =
        CBytes().U32(kMax).U32(kMin).U32(kMax).U32(static_cast<uint32_t>(-5)).Get();
    // The old format has no class tag, so its numbers start at byte 0. Here x is kMax, y is kMin,
    // the width is kMax and the height is -5.
    std::copy(numbers.begin(), numbers.end(), oldBeyond.begin());
    // A file already inside the bounds is saved unchanged.
    const Bytes atBounds =
        file(-32768, 32767, 0, 32767, Points{{-32768, 32767}, {32767, -32768}, {-3, -4}});
    const struct {
        const char* what;
        Bytes read;
        Bytes saved;
    } cases[] = {
        {"at the bounds", atBounds, atBounds},
        {"beyond", file(kMin, kMax, -1, kMax, Points{{kMax, kMin}, {32768, -32769}, {-3, -4}}),
         file(-32768, 32767, 0, 32767, Points{{32767, -32768}, {32767, -32768}, {-3, -4}})},
        {"a window just beyond", file(32768, -32769, 32768, 1, Points{}),
         file(32767, -32768, 32767, 1, Points{})},
        {"the old format beyond", oldBeyond, WorkedLayoutAt(32767, -32768, 32767, 0)},
    };
    // For the "beyond" case: position (kMin, kMax) becomes (-32768, 32767), width -1 becomes 0, an
    // item at (32768, -32769) becomes (32767, -32768), and (-3, -4) stays. In the old-format case,
    // (kMax, kMin, kMax, -5) becomes (32767, -32768, 32767, 0), saved in the current format.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::MessageBoxRecorder boxes;
        ASSERT_TRUE(doc_->OnOpenDocument(Write("bounds.pxl", c.read)));
        EXPECT_EQ(Saved(*doc_), c.saved);
    }
}

Bytes OldFormatLayout() {
    const Bytes items = monitor_test::WorkedItems();
    // The records of the two items (after the count and the class tag, and
    // after the class reference of the second).
    const size_t firstRecord = 2 + 12;
    // The second item's class reference comes after the first record: 4 bytes of state length, the
    // module, type and class id strings with their length prefixes (6, 5 and 39 bytes), 16 bytes
    // for the four numbers, 1 byte for the empty server and the 16 state bytes.
    const size_t secondClassRef = firstRecord + 4 + 6 + 5 + 39 + 16 + 1 + 16;
    const Bytes first(items.begin() + firstRecord, items.begin() + secondClassRef);
    // Skips the second item's two-byte class reference; the old file has its own two bytes before
    // the second record.
    const Bytes second(items.begin() + secondClassRef + 2, items.end());
    return CBytes()
        .U32(100)
        .U32(80)
        .U32(400)
        .U32(400)
        .U32(1)
        .Append(monitor_test::WorkedPicture())
        .Hex({0x02, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x0C, 0x00})
        .Text("CType1Object")
        .Append(first)
        .Hex({0x01, 0x80})
        .Append(second)
        .Hex({0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x0C, 0x00})
        .Text("CType2Object")
        .String("text")
        .U32(7)
        .Hex({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
        .String("more")
        .Get();
}

TEST_F(LayoutFileTest, AnOldFormatFileLoadsItsItemsWithItsNotices) {
    platform::MessageBoxRecorder boxes;
    ASSERT_TRUE(doc_->OnOpenDocument(Write("old.pxl", OldFormatLayout())));
    EXPECT_EQ(boxes.Texts(),
              (Strings{"Pre SDI version ?", "This file has an old format.\nPlease resave it"}));
    EXPECT_EQ(boxes.Boxes()[0].caption, "Vistra 2, load layout");
    EXPECT_EQ(boxes.Boxes()[1].caption, "Vistra");
    EXPECT_TRUE(doc_->OldFormat());
    ASSERT_EQ(doc_->Items().size(), 2u);
    EXPECT_EQ(doc_->Items()[0]->Record().blob, monitor_test::PrinterBlob());
    EXPECT_EQ(doc_->Items()[1]->Record().type, "Tank1");
    EXPECT_EQ(doc_->WindowPosition(), QPoint(100, 80));
    // Saved again, it is the current format.
    EXPECT_EQ(Saved(*doc_), monitor_test::WorkedLayout());
}

TEST_F(LayoutFileTest, FilesThatCannotBeReadLeaveTheNewDocument) {
    Bytes schemaOne = monitor_test::WorkedLayout();
    // Byte 2 of the document's tag becomes 1. The reader reports "Version 1, not supported" before
    // the usual notice.
    schemaOne[2] = 1;
    const Bytes whole = monitor_test::WorkedLayout();
    Bytes longBlob = whole;
    longBlob[37 + 14] = 0xFF;  // the first item's state length
    // The low two bytes of the state length turn 16 into 65535, far longer than the 282-byte file.
    longBlob[37 + 15] = 0xFF;
    Bytes itemSchemaTwo = whole;
    itemSchemaTwo[37 + 4] = 2;  // CGoOcx's schema in its class tag
    Bytes listedTwice = whole;
    // The second item refers to the first object (index 3) instead of its class.
    const size_t secondClassRef = 37 + 14 + 4 + 6 + 5 + 39 + 16 + 1 + 16;
    listedTwice[secondClassRef] = 0x03;
    listedTwice[secondClassRef + 1] = 0x00;
    struct Case {
        const char* name;
        Bytes bytes;
        Strings firstBoxes;
    } cases[] = {
        {"schema one", schemaOne, {"Version 1, not supported", "Pre SDI version ?"}},
        {"truncated", Bytes(whole.begin(), whole.begin() + 120), {"Pre SDI version ?"}},
        {"state longer than the file", longBlob, {"Pre SDI version ?"}},
        {"item schema two", itemSchemaTwo, {"Pre SDI version ?"}},
        {"item listed twice", listedTwice, {"Pre SDI version ?"}},
        {"empty", {}, {"Pre SDI version ?"}},
    };
    // Each bad file fails to open. Its boxes start with the listed ones and end with the
    // could-not-be-opened box.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::MessageBoxRecorder boxes;
        const std::string path = Write("bad.pxl", c.bytes);
        EXPECT_FALSE(doc_->OnOpenDocument(path));
        const Strings texts = boxes.Texts();
        ASSERT_GE(texts.size(), c.firstBoxes.size() + 1);
        EXPECT_EQ(Strings(texts.begin(), texts.begin() + static_cast<long>(c.firstBoxes.size())),
                  c.firstBoxes);
        EXPECT_EQ(texts.back(), "The file " + path + " could not be opened.");
        // Still the new document.
        EXPECT_TRUE(doc_->Items().empty());
        // The width of 400 and a valid background are the new document's values, so a failed read
        // leaves none of the file's content behind.
        EXPECT_EQ(doc_->Width(), 400);
        EXPECT_TRUE(doc_->Background().IsValid());
        EXPECT_EQ(doc_->PathName(), "");
    }
    platform::MessageBoxRecorder boxes;
    // A missing file shows only the could-not-be-opened box; the "Pre SDI version ?" box appears
    // only for files that exist.
    EXPECT_FALSE(doc_->OnOpenDocument(folder_.File("missing.pxl")));
    EXPECT_EQ(boxes.Texts(),
              Strings{"The file " + folder_.File("missing.pxl") + " could not be opened."});
}

TEST_F(LayoutFileTest, AFailedSaveLeavesTheFileOnDiskAsItWas) {
    ASSERT_TRUE(doc_->OnOpenDocument(Write("worked.pxl", monitor_test::WorkedLayout())));
    // The modified flag is set so the test can check that a failed save keeps it.
    doc_->SetModifiedFlag(true);
    // With an empty background, saving stops with "Bitmap is empty!".
    doc_->Background().Empty();
    platform::MessageBoxRecorder boxes;
    EXPECT_FALSE(doc_->OnSaveDocument(folder_.File("worked.pxl")));
    EXPECT_EQ(boxes.Texts(), (Strings{"Bitmap is empty!", "The file " + folder_.File("worked.pxl") +
                                                              " could not be saved."}));
    EXPECT_TRUE(doc_->IsModified());
    // The failed save left the file on disk exactly as it was.
    EXPECT_EQ(support_test::ReadFile(folder_.File("worked.pxl")), WorkedText());
    // A read-only file is not replaced either.
    doc_->OnNewDocument();
    ::chmod(folder_.File("worked.pxl").c_str(), 0444);
    // The new document has a picture again, so only the read-only mode can make this save fail.
    EXPECT_FALSE(doc_->OnSaveDocument(folder_.File("worked.pxl")));
    EXPECT_EQ(support_test::ReadFile(folder_.File("worked.pxl")).size(), 282u);
    // A new file gets the usual mode.
    ASSERT_TRUE(doc_->OnSaveDocument(folder_.File("new.pxl")));
    struct stat st {};
    ASSERT_EQ(::stat(folder_.File("new.pxl").c_str(), &st), 0);
    // A newly created file gets read or write permission bits, and the document takes the new path
    // and is no longer modified.
    EXPECT_NE(st.st_mode & 0644, 0u);
    EXPECT_EQ(doc_->PathName(), folder_.File("new.pxl"));
    EXPECT_FALSE(doc_->IsModified());
}

}  // namespace
