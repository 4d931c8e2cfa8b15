// A layout item hosting TESTCTL's control: the members in the monitor's order,
// the item's size, the mode by state, the failures at each step, and the
// record the item writes.

#include "monitor/go_ocx.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/framework/hosted_control.h"
#include "controls/framework/module_ctrl_base.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/ui/message_box.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/monitor/worked_layout.h"
#include "tests/support/qt_test_application.h"

namespace {

using monitor::CGoOcx;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The class name that VANTOR_TESTCTL_CLASSES gives the printer's class id; the tank's class id
// gets an empty name.
constexpr char kQa410Class[] = "CQA410Ctrl";

class GoOcxTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        // Two classes: the printer module's stores its class record, the tank's nothing.
        ::setenv("VANTOR_TESTCTL_CLASSES",
                 (std::string(monitor_test::kPrinterClsid) + "=" + kQa410Class + "," +
                  monitor_test::kTankClsid + "=")
                     .c_str(),
                 1);
        // Every test starts outside edit mode with a fresh app, document and canvas.
        Start(false);
    }
    // Torn down canvas first, then document, then app, because each one is built on the one before
    // it. Both variables are cleared so a failure set in one test cannot reach the next.
    void TearDown() override {
        canvas_.reset();
        doc_.reset();
        app_.reset();
        ::unsetenv("VANTOR_TESTCTL_CLASSES");
        ::unsetenv("VANTOR_TESTCTL_FAIL");
    }
    void Start(bool edit) {
        // The old canvas and document go before app_ is reassigned, because the assignment
        // destroys the app they were built on.
        canvas_.reset();
        doc_.reset();
        app_ = monitor_test::MakeMonitor(folder_, edit);
        doc_ = std::make_unique<monitor::CVistra2Doc>(*app_);
        canvas_ = std::make_unique<monitor_test::CTestCanvas>(*doc_);
        // Calls made while starting are taken and dropped, so a test sees only its own calls.
        Calls();
    }
    // Returns the calls the TESTCTL library in the test folder has recorded; taking them means
    // each call is seen once.
    Strings Calls() { return controls_test::TakeCalls(folder_.File("TESTCTL.so")); }
    CGoOcx* Add(const std::string& clsid = monitor_test::kPrinterClsid, Bytes blob = {}) {
        // Distinct values so the recorded calls can be matched: server pc7, address 0x2001
        // (recorded as 2001), port 3, module QA410.
        auto item = std::make_unique<CGoOcx>("QA410", "Base", clsid, 20, 30, 0x2001, 3, "pc7");
        item->SetBlob(std::move(blob));
        CGoOcx* added = doc_->AppendItem(std::move(item));
        // HINT_ADD_ITEM makes the canvas host the item, and the control's members are called
        // during this update.
        doc_->UpdateAllViews(nullptr, monitor::HINT_ADD_ITEM, added);
        return added;
    }
    // The item's record as the layout file stores it.
    static Bytes Record(CGoOcx& item) {
        platform::MemoryStream stream;
        platform::CArchive ar(stream, platform::CArchive::store);
        item.Serialize(ar);
        // Close comes before Data so the bytes written by Serialize are all in the stream.
        ar.Close();
        return stream.Data();
    }

    monitor_test::CMonitorFolder folder_;
    std::unique_ptr<monitor::MonitorApp> app_;
    std::unique_ptr<monitor::CVistra2Doc> doc_;
    std::unique_ptr<monitor_test::CTestCanvas> canvas_;
};

TEST_F(GoOcxTest, TheControlGetsItsMembersInOrderAndTheItemTakesItsSizeWithTheMargin) {
    // Edit mode: the control is set to mode 1 and the item draws its frame.
    Start(true);
    CGoOcx* item = Add(monitor_test::kPrinterClsid, monitor_test::PrinterBlob());
    EXPECT_EQ(Calls(), (Strings{"Create thread=window", "SetServer pc7 thread=window",
                                "SetAddress 2001 thread=window", "SetPort 3 thread=window",
                                "SetRPName QA410 thread=window", "Serialize load thread=window",
                                "SetMode 1 thread=window"}));
    ASSERT_TRUE(item->Hosted());
    EXPECT_EQ(item->parentWidget(), canvas_.get());
    EXPECT_EQ(item->pos(), QPoint(20, 30));
    // A 50 x 50 item with its control at (5, 5): the item keeps a margin of 5 pixels on each side
    // of the control.
    EXPECT_EQ(item->size(), QSize(50, 50));
    EXPECT_EQ(item->Hosted()->Control().pos(), QPoint(5, 5));
    EXPECT_TRUE(item->FrameDrawing());
    // Adding the item starts the canvas's fit timer once.
    EXPECT_EQ(canvas_->fitTimerStarts, 1);

    // Outside edit mode: no frame, run mode; no state, no SerializeWrap.
    Start(false);
    item = Add(monitor_test::kTankClsid);
    EXPECT_EQ(Calls(), (Strings{"Create thread=window", "SetServer pc7 thread=window",
                                "SetAddress 2001 thread=window", "SetPort 3 thread=window",
                                "SetRPName QA410 thread=window", "SetMode 0 thread=window"}));
    EXPECT_FALSE(item->FrameDrawing());
}

// In edit mode, states 0 and 2 give SetMode 1 and state 1 gives SetMode 0. Outside edit mode every
// state gives SetMode 0.
TEST_F(GoOcxTest, TheControlsModeFollowsTheItemsState) {
    struct Case {
        bool edit;
        int state;
        const char* call;
    } cases[] = {{true, 0, "SetMode 1 thread=window"},  {true, 1, "SetMode 0 thread=window"},
                 {true, 2, "SetMode 1 thread=window"},  {false, 0, "SetMode 0 thread=window"},
                 {false, 1, "SetMode 0 thread=window"}, {false, 2, "SetMode 0 thread=window"}};
    for (const Case& c : cases) {
        Start(c.edit);
        CGoOcx* item = Add();
        // Drops the creation calls, so only the call made by SetState is compared.
        Calls();
        item->SetState(c.state);
        EXPECT_EQ(Calls(), Strings{c.call}) << c.edit << " " << c.state;
        EXPECT_EQ(item->State(), c.state);
    }
}

// Each case makes one step fail through VANTOR_TESTCTL_FAIL. The variable is cleared right after
// Add, so later calls made by the test are not failed.
TEST_F(GoOcxTest, AFailingStepShowsTheBoxAndLeavesTheItemWithoutControl) {
    struct Case {
        const char* fail;
        const char* lastCall;  // the member that threw
        QSize size;            // zero unless the item was sized before the failure
    } cases[] = {
        {"create", nullptr, {0, 0}},
        {"SetServer", "SetServer pc7 thread=window", {0, 0}},
        {"SetAddress", "SetAddress 2001 thread=window", {0, 0}},
        {"SetPort", "SetPort 3 thread=window", {0, 0}},
        {"SetRPName", "SetRPName QA410 thread=window", {0, 0}},
        {"Serialize", "Serialize load thread=window", {50, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        Start(true);
        ::setenv("VANTOR_TESTCTL_FAIL", c.fail, 1);
        platform::MessageBoxRecorder boxes;
        CGoOcx* item = Add(monitor_test::kPrinterClsid, monitor_test::PrinterBlob());
        ::unsetenv("VANTOR_TESTCTL_FAIL");
        // Whatever step fails, the same single box appears, naming the address, module and type.
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "t[Error while creating control] address[2001] module[QA410] type[Base]");
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error creating OCX type 1");
        const Strings calls = Calls();
        // The "create" case throws before any member is called, so there is no call sequence to
        // check.
        if (c.lastCall) {
            // No later member: the control closes and goes.
            ASSERT_GE(calls.size(), 3u);
            EXPECT_EQ(calls[calls.size() - 3], c.lastCall);
            EXPECT_EQ(calls[calls.size() - 2], "OnClose thread=window");
            EXPECT_EQ(calls.back(), "Destroy thread=window");
        }
        EXPECT_FALSE(item->Hosted());
        // The item is sized before Serialize is called, so only a Serialize failure leaves it at
        // 50 x 50; earlier failures leave 0 x 0.
        EXPECT_EQ(item->size(), c.size);
        EXPECT_EQ(canvas_->fitTimerStarts, 1);
        EXPECT_FALSE(item->isHidden());
        // The record is still written, with the state it was loaded with.
        const Bytes record = Record(*item);
        // The record starts with the state length, 16, and ends with the 16 state bytes the item
        // was given.
        ASSERT_GE(record.size(), 16u);
        EXPECT_EQ(Bytes(record.end() - 16, record.end()), monitor_test::PrinterBlob());
        EXPECT_EQ(record[0], 16);
    }
}

TEST_F(GoOcxTest, AFailingSetModeShowsNoBoxAndTheControlStays) {
    Start(true);
    ::setenv("VANTOR_TESTCTL_FAIL", "SetMode", 1);
    platform::MessageBoxRecorder boxes;
    CGoOcx* item = Add();
    // In edit mode SetState calls SetMode. Its failure is not reported and does not release the
    // control.
    item->SetState(1);
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(item->Hosted());
}

TEST_F(GoOcxTest, AnUnknownClassMakesNoControlAndNoBoxAndKeepsItsRecord) {
    platform::MessageBoxRecorder boxes;
    // This class id is not listed in VANTOR_TESTCTL_CLASSES, so no control is made and no box is
    // shown.
    CGoOcx* item = Add("{00000000-0000-0000-0000-000000000001}", {1, 2, 3});
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_FALSE(item->Hosted());
    EXPECT_EQ(item->size(), QSize(0, 0));
    EXPECT_EQ(canvas_->fitTimerStarts, 1);
    const Bytes record = Record(*item);
    // The record's first byte is 3, the length of the blob {1, 2, 3}, and those three bytes end
    // the record.
    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(Bytes(record.end() - 3, record.end()), (Bytes{1, 2, 3}));
}

TEST_F(GoOcxTest, RemovingTheWindowClosesTheControlBeforeItIsDeletedAndKeepsTheItem) {
    CGoOcx* item = Add();
    Calls();
    // HINT_REMOVE_ITEM closes the control and then destroys it. The item is unparented and hidden,
    // but it stays in the document.
    doc_->UpdateAllViews(nullptr, monitor::HINT_REMOVE_ITEM, item);
    EXPECT_EQ(Calls(), (Strings{"OnClose thread=window", "Destroy thread=window"}));
    EXPECT_FALSE(item->Hosted());
    EXPECT_EQ(item->parentWidget(), nullptr);
    EXPECT_FALSE(item->isVisible());
    EXPECT_EQ(doc_->Items().size(), 1u);
    // And the document deleting an item with a control closes it too.
    Add();
    Calls();
    // Deleting an item that still has a control closes and destroys that control the same way.
    doc_->DeleteAllItems();
    EXPECT_EQ(Calls(), (Strings{"OnClose thread=window", "Destroy thread=window"}));
}

TEST_F(GoOcxTest, TheStoredRecordTakesTheControlsStateEachTime) {
    // The printer class stores its class record, the tank class nothing at all.
    CGoOcx* printer = Add(monitor_test::kPrinterClsid, {9, 9});
    CGoOcx* tank = Add(monitor_test::kTankClsid, {7});
    // Storing asks the printer's control for its state. The {9, 9} given at Add is replaced by the
    // 16-byte printer state, in the record and in the item.
    const Bytes printerRecord = Record(*printer);
    EXPECT_EQ(Bytes(printerRecord.begin(), printerRecord.begin() + 4), (Bytes{16, 0, 0, 0}));
    EXPECT_EQ(printer->Blob(), monitor_test::PrinterBlob());
    const Bytes tankRecord = Record(*tank);
    // The tank's control writes no state: the length is zero and the item's blob is emptied.
    EXPECT_EQ(Bytes(tankRecord.begin(), tankRecord.begin() + 4), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(tank->Blob().empty());
    // A control that fails to give its state: the record keeps the one it had.
    ::setenv("VANTOR_TESTCTL_FAIL", "Serialize", 1);
    // A Serialize failure here writes the state from the previous store. TearDown clears the
    // variable.
    const Bytes failed = Record(*printer);
    EXPECT_EQ(Bytes(failed.end() - 16, failed.end()), monitor_test::PrinterBlob());
}

}  // namespace
