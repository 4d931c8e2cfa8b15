// Hosting: the monitor's call order, the stored state, failing members.

#include "controls/framework/hosted_control.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "controls/framework/control_catalog.h"
#include "controls/framework/module_ctrl_base.h"
#include "support/msg_error.h"
#include "tests/controls/framework/testctl_folder.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/qt_events.h"
#include "tests/support/qt_test_application.h"

namespace {

using Strings = std::vector<std::string>;
// Create looks this class id up in the catalog built over the TESTCTL folder. An id the catalog
// lacks, such as "{1}", gives an empty result instead.
constexpr char kClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0}";

// A stored state holding only a class record: four fixed bytes, the name's length in one byte
// followed by a zero byte, then the name's characters. The length is cast to one byte, so names
// must stay under 256 characters.
std::vector<uint8_t> ClassRecord(const std::string& name) {
    std::vector<uint8_t> b{0xFF, 0xFF, 0x00, 0x00, static_cast<uint8_t>(name.size()), 0x00};
    for (char c : name) b.push_back(static_cast<uint8_t>(c));
    return b;
}

class HostedControlTest : public ::testing::Test {
protected:
    // The application has to exist before the parent widget. TakeCalls empties what the library
    // has recorded so far, so each test reads only its own calls.
    void SetUp() override {
        support_test::EnsureQtApplication();
        parent_ = std::make_unique<QWidget>();
        catalog_ = std::make_unique<controls::CControlCatalog>(folder_.Path());
        controls_test::TakeCalls(Library());
    }
    // The failure switch is an environment variable, so it is cleared here to keep it from
    // reaching the next test.
    void TearDown() override { ::unsetenv("VANTOR_TESTCTL_FAIL"); }
    std::string Library() const { return folder_.File("TESTCTL.so"); }
    // These values come back in the recorded calls: address 0x2001 as "SetAddress 2001", and
    // MODE_EDIT as "SetMode 1".
    controls::HostedControlSettings Settings() const {
        controls::HostedControlSettings s;
        s.server = "pc7";
        s.address = 0x2001;
        s.port = 3;
        s.rpName = "QA410";
        s.mode = controls::MODE_EDIT;
        return s;
    }

    controls_test::CTestCtlFolder folder_;
    std::unique_ptr<controls::CControlCatalog> catalog_;
    std::unique_ptr<QWidget> parent_;  // after the application
};

// Members are set in a fixed order on the window thread, with the state loaded after SetRPName and
// the mode set last. Destroying the host closes the control, then destroys it.
TEST_F(HostedControlTest, MembersComeInTheMonitorsOrderOnTheWindowThread) {
    auto settings = Settings();
    settings.state = ClassRecord("CTestCtrl");
    auto hosted = controls::CHostedControl::Create(*catalog_, kClsid, parent_.get(), settings);
    ASSERT_TRUE(hosted);
    EXPECT_EQ(controls_test::TakeCalls(Library()),
              (Strings{"Create thread=window", "SetServer pc7 thread=window",
                       "SetAddress 2001 thread=window", "SetPort 3 thread=window",
                       "SetRPName QA410 thread=window", "Serialize load thread=window",
                       "SetMode 1 thread=window"}));
    controls::CModuleCtrlBase& c = hosted->Control();
    EXPECT_EQ(c.ServerName(), "pc7");
    EXPECT_EQ(c.Address(), 0x2001);
    EXPECT_EQ(c.Port(), 3);
    EXPECT_TRUE(c.EditMode());
    EXPECT_EQ(c.parentWidget(), parent_.get());
    EXPECT_EQ(hosted->Size(), QSize(40, 40));
    hosted.reset();
    EXPECT_EQ(controls_test::TakeCalls(Library()),
              (Strings{"OnClose thread=window", "Destroy thread=window"}));
}

// afterMembers runs after SetRPName and before Serialize, when the control already has its 40 by
// 40 size.
TEST_F(HostedControlTest, TheHostRunsItsStepBetweenTheMembersAndTheState) {
    auto settings = Settings();
    settings.state = ClassRecord("CTestCtrl");
    Strings before;
    QSize size;
    settings.afterMembers = [&](controls::CModuleCtrlBase& control) {
        before = controls_test::TakeCalls(Library());
        size = control.size();
    };
    auto hosted = controls::CHostedControl::Create(*catalog_, kClsid, parent_.get(), settings);
    ASSERT_TRUE(hosted);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), "SetRPName QA410 thread=window");
    EXPECT_EQ(size, QSize(40, 40));
    EXPECT_EQ(controls_test::TakeCalls(Library()),
              (Strings{"Serialize load thread=window", "SetMode 1 thread=window"}));
}

// With no stored state, Serialize is never called to load, and StoreState yields just the class
// record of CTestCtrl.
TEST_F(HostedControlTest, WithoutAStateNoSerializeAndTheStoredStateIsTheClassRecord) {
    auto hosted = controls::CHostedControl::Create(*catalog_, kClsid, parent_.get(), Settings());
    ASSERT_TRUE(hosted);
    const Strings calls = controls_test::TakeCalls(Library());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Serialize load thread=window"), 0);
    // A fresh archive per store: the class record starts with the new-class tag each time.
    EXPECT_EQ(hosted->StoreState(), ClassRecord("CTestCtrl"));
    EXPECT_EQ(hosted->StoreState(), ClassRecord("CTestCtrl"));
}

// A record naming another class, a truncated header and an empty state all still create the
// control. In each case the address and name from the settings stay.
TEST_F(HostedControlTest, AStateOfAnotherClassOrAShortOneLeavesTheMembers) {
    for (const auto& state : {ClassRecord("CQA410Ctrl"), std::vector<uint8_t>{0xFF, 0xFF, 0x00},
                              std::vector<uint8_t>{}}) {
        auto settings = Settings();
        settings.state = state;
        auto hosted = controls::CHostedControl::Create(*catalog_, kClsid, parent_.get(), settings);
        ASSERT_TRUE(hosted);
        EXPECT_EQ(hosted->Control().Address(), 0x2001);
        EXPECT_EQ(hosted->Control().RPName(), "QA410");
    }
}

// For each failing member, Create throws support::MsgError. Once the control exists, its last
// calls are OnClose then Destroy. In all four cases the parent is left without children.
TEST_F(HostedControlTest, AFailingMemberThrowsToTheHostAndTheControlGoes) {
    for (const char* member : {"create", "SetServer", "SetPort", "Serialize"}) {
        SCOPED_TRACE(member);
        ::setenv("VANTOR_TESTCTL_FAIL", member, 1);
        auto settings = Settings();
        settings.state = ClassRecord("CTestCtrl");
        EXPECT_THROW(controls::CHostedControl::Create(*catalog_, kClsid, parent_.get(), settings),
                     support::MsgError);
        const Strings calls = controls_test::TakeCalls(Library());
        if (std::string(member) != "create") {
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[calls.size() - 2], "OnClose thread=window");
            EXPECT_EQ(calls.back(), "Destroy thread=window");
        }
        EXPECT_TRUE(parent_->children().isEmpty());
    }
}

// A failing SetMode neither stops Create nor throws from a later SetMode call.
TEST_F(HostedControlTest, AFailingSetModeIsIgnored) {
    ::setenv("VANTOR_TESTCTL_FAIL", "SetMode", 1);
    auto hosted = controls::CHostedControl::Create(*catalog_, kClsid, parent_.get(), Settings());
    ASSERT_TRUE(hosted);
    hosted->SetMode(0);
}

// Both widgets are shown first. setFixedSize then emits sizeChanged exactly once, carrying 60 by
// 50.
TEST_F(HostedControlTest, TheHostHearsOfANewSize) {
    auto hosted = controls::CHostedControl::Create(*catalog_, kClsid, parent_.get(), Settings());
    ASSERT_TRUE(hosted);
    parent_->show();
    hosted->Control().show();
    QSignalSpy spy(&hosted->Control(), &controls::CModuleCtrlBase::sizeChanged);
    hosted->Control().setFixedSize(60, 50);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toSize(), QSize(60, 50));
}

// The error text prints the address in hexadecimal and wraps each item in brackets: t, address,
// module and type.
TEST_F(HostedControlTest, UnknownClassesGiveNothingAndTheErrorBoxNamesTheItem) {
    EXPECT_FALSE(controls::CHostedControl::Create(*catalog_, "{1}", parent_.get(), Settings()));
    EXPECT_EQ(controls::CreateControlErrorText(0x2001, "QA410", "Base"),
              "t[Error while creating control] address[2001] module[QA410] type[Base]");
    EXPECT_STREQ(controls::kCreateControlErrorCaption, "Error creating OCX type 1");
}

}  // namespace
