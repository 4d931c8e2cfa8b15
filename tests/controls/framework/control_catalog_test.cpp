// The catalog of control libraries in a temporary program folder.

#include "controls/framework/control_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "controls/framework/module_ctrl_base.h"
#include "controls/framework/module_poll_thread.h"
#include "support/creation_map.h"
#include "support/msg_error.h"
#include "tests/controls/framework/testctl_folder.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/qt_events.h"
#include "tests/support/qt_test_application.h"

namespace {

// The test library's class id in upper case; the tests below look it up in lower and mixed case.
constexpr char kClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0}";

class ControlCatalogTest : public ::testing::Test {
protected:
    // The test library reports the module types listed in VANTOR_TESTCTL_TYPES; the file named by
    // VANTOR_LOADED_MARK must stay absent for the first test to pass, and a file that is not a
    // control is added beside the library.
    void SetUp() override {
        support_test::EnsureQtApplication();
        ::setenv("VANTOR_TESTCTL_TYPES", "QA410,QA411", 1);
        ::setenv("VANTOR_LOADED_MARK", folder_.File("loaded").c_str(), 1);
        folder_.Add("not_a_control.so", "not_a_control.so");
    }
    // Also unsets VANTOR_TESTCTL_FAIL, which one test sets, so it cannot reach later tests.
    void TearDown() override {
        ::unsetenv("VANTOR_TESTCTL_TYPES");
        ::unsetenv("VANTOR_TESTCTL_FAIL");
        ::unsetenv("VANTOR_LOADED_MARK");
    }
    controls_test::CTestCtlFolder folder_;
};

TEST_F(ControlCatalogTest, FindsControlLibrariesByTheirExportsAndLoadsNothingElse) {
    const controls::CControlCatalog catalog(folder_.Path());
    // Only the test library is listed; the non-control file is left out.
    ASSERT_EQ(catalog.Libraries().size(), 1u);
    const controls::CControlLibrary& library = *catalog.Libraries()[0];
    EXPECT_EQ(library.Name(), "TESTCTL");
    EXPECT_EQ(library.ModuleTypes(), (std::vector<std::string>{"QA410", "QA411"}));
    ASSERT_EQ(library.Classes().size(), 1u);
    EXPECT_EQ(library.Classes()[0].progId, "TESTCTL.TestCtrl.1");
    EXPECT_EQ(library.Classes()[0].className, "CTestCtrl");
    EXPECT_FALSE(std::filesystem::exists(folder_.File("loaded")));
}

TEST_F(ControlCatalogTest, ModuleTypesFromTheBusAreLookedUpOnlyWhenTheyAreNames) {
    const controls::CControlCatalog catalog(folder_.Path());
    struct Case {
        const char* type;
        bool found;
    };
    // Lookups are exact in case and reject path characters, an empty name, a trailing newline and
    // a 17-character name; the 16-character name below, with a hyphen, underscore and digits, is
    // accepted.
    const Case cases[] = {
        {"QA410", true},  {"QA411", true},    {"qa410", false},
        {"QA310", false}, {"../x", false},    {"a/b", false},
        {"", false},      {"QA410\n", false}, {"ABCDEFGHIJKLMNOPQ", false}};  // 17 characters
    for (const auto& c : cases)
        EXPECT_EQ(catalog.LibraryForType(c.type) != nullptr, c.found) << c.type;
    EXPECT_TRUE(controls::CControlCatalog::IsModuleTypeName("A-B_c0123456789x"));  // 16
}

TEST_F(ControlCatalogTest, ClassesCompareWithoutCaseAndBuildStartedControls) {
    const controls::CControlCatalog catalog(folder_.Path());
    ASSERT_TRUE(catalog.FindClass("{7e57c7a1-1d2b-4c3d-9e4f-a5b6c7d8e9f0}"));
    EXPECT_FALSE(catalog.FindClass("{00000000-0000-0000-0000-000000000000}"));
    EXPECT_EQ(catalog.CreateControl("{00000000-0000-0000-0000-000000000000}", nullptr), nullptr);
    std::unique_ptr<controls::CModuleCtrlBase> control(
        catalog.CreateControl("{7e57c7a1-1D2B-4c3d-9e4f-a5b6c7d8e9f0}", nullptr));
    ASSERT_TRUE(control);
    // CreateControl returns a control whose poll thread is already running; OnClose stops it.
    EXPECT_FALSE(control->PollThread()->Stopped());  // started by the factory
    control->OnClose();
    EXPECT_TRUE(control->PollThread()->Stopped());
}

TEST_F(ControlCatalogTest, AFailingConstructionThrowsItsText) {
    ::setenv("VANTOR_TESTCTL_FAIL", "create", 1);
    const controls::CControlCatalog catalog(folder_.Path());
    // Construction fails with a MsgError carrying the library's text; ADD_FAILURE marks the case
    // where nothing is thrown.
    try {
        catalog.CreateControl(kClsid, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const support::MsgError& e) {
        EXPECT_NE(e.Text().find("TESTCTL: create fails as asked"), std::string::npos) << e.Text();
    }
}

TEST_F(ControlCatalogTest, RepeatedClassesTypesAndOtherVersionsGoToTheFirstOrNowhere) {
    // ZZCOPY repeats TESTCTL's classes and types; AAOTHER is built for another version and is not
    // listed at all, though its name sorts first.
    folder_.Add("TESTCTL.so", "ZZCOPY.so");  // the same classes and types again
    folder_.Add("TESTCTL_ABI2.so", "AAOTHER.so");
    const controls::CControlCatalog catalog(folder_.Path());
    ASSERT_EQ(catalog.Libraries().size(), 2u);
    EXPECT_EQ(catalog.Libraries()[0]->Name(), "TESTCTL");
    EXPECT_EQ(catalog.Libraries()[1]->Name(), "ZZCOPY");
    // The later copy stays listed but owns nothing: its classes and types already belong to
    // TESTCTL.
    EXPECT_TRUE(catalog.Libraries()[1]->Classes().empty());
    EXPECT_TRUE(catalog.Libraries()[1]->ModuleTypes().empty());
    EXPECT_EQ(catalog.LibraryForType("QA410")->Name(), "TESTCTL");
    EXPECT_EQ(catalog.FindClass(kClsid)->library->Name(), "TESTCTL");
}

TEST_F(ControlCatalogTest, CreationMapsAnswerWithoutAnyControl) {
    const controls::CControlCatalog catalog(folder_.Path());
    const controls::CControlLibrary* library = catalog.LibraryForType("QA410");
    ASSERT_TRUE(library);
    // PnpMap is absent because the library does not export it, while PnpMap2 is present.
    EXPECT_FALSE(library->PnpMap());  // not exported
    auto map2 = library->PnpMap2();
    ASSERT_TRUE(map2);
    const auto items = support::ReadCreationMap(*map2, 3);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].clsid, kClsid);
    EXPECT_EQ(items[1].caption, "Tank1");
    auto warning = library->WarningMap(0x2000, "QA410");
    ASSERT_TRUE(warning);
    const auto w = support::ReadCreationMap(*warning, 3);
    ASSERT_EQ(w.size(), 1u);
    // The sub-index is the address 0x2000 written in decimal: 8192.
    EXPECT_EQ(w[0].subIndex, "8192");
    EXPECT_EQ(w[0].caption, "QA410");
    // The maps are answered without constructing any control: the library's log of calls is empty.
    EXPECT_TRUE(controls_test::TakeCalls(folder_.File("TESTCTL.so")).empty());  // no control built
}

}  // namespace
