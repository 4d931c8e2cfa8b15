// The emulator's run: the file choice, the load, the start, the dialog and the
// stop and unload when it closes.

#include "tools/emulator/mirrex_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <filesystem>

#include "platform/fs/paths.h"
#include "tests/fixtures/drivers/ulx_test_probe.h"
#include "tests/tools/qt_tool_test.h"
#include "tools/emulator/mirrex_dlg.h"

namespace mirrex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace driverlayer::test;

// The fixture makes the Qt application with tools_test::App and clears the probe's recorded calls
// in both SetUp and TearDown. It saves the working directory because a run changes it: the first
// test expects it to be the executable's directory while the dialog is up. TearDown puts it back
// so later tests resolve relative paths as before.
class MirrexAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        tools_test::App();
        ResetProbe();
        cwd_ = std::filesystem::current_path();
    }
    void TearDown() override {
        std::filesystem::current_path(cwd_);
        ResetProbe();
    }
    // Runs the program with the file the tester "chose"; whether the dialog was shown.
    bool Run(const std::string& chosen, CMirrexApp::DialogRunner inDialog = nullptr) {
        CMirrexApp app;
        // The chooser returns the captured text. The third test passes an empty choice and expects
        // nothing to be loaded and no box to appear.
        app.SetFileChooser([chosen] { return chosen; });
        bool shown = false;
        // The runner takes the place of the dialog's own run, so the test's checks happen while
        // the driver is loaded and started. `shown` stays false when InitInstance ends before any
        // dialog.
        app.SetDialogRunner([&](CMirrexDlg& dialog) {
            shown = true;
            if (inDialog) inDialog(dialog);
        });
        // InitInstance does the whole run before it returns: choice, load, start, dialog, then
        // stop and unload. That is why the probe holds the full call sequence afterwards.
        app.InitInstance();
        return shown;
    }

    tools_test::BoxSpy boxes_;
    std::filesystem::path cwd_;
};

TEST_F(MirrexAppTest, RunsTheChosenDriverFromStartToStop) {
    const std::string path = TestDriverPath("ulx_recorder");
    const bool shown = Run(path, [&](CMirrexDlg& dialog) {
        // The "/" is appended because the comparison expects ExecutableDir to end with a
        // separator.
        EXPECT_EQ(std::filesystem::current_path().string() + "/", platform::ExecutableDir());
        EXPECT_TRUE(IsLibraryLoaded(path));
        EXPECT_TRUE(
            dialog.windowTitle().endsWith("-> [ulx_recorderRecording ULX [ulx_recorder.so]]"))
            << dialog.windowTitle().toStdString();
        // Inside the dialog the driver must still be running; StopService may come only after the
        // dialog ends.
        EXPECT_THAT(CallNames("StopService"), IsEmpty());
    });
    EXPECT_TRUE(shown);
    std::vector<std::string> calls;
    for (const DriverCall& c : RecordedCalls()) calls.push_back(c.call);
    // GetServiceName comes after ExecuteService, so the title is built only once the driver has
    // started.
    EXPECT_THAT(calls,
                ElementsAre("GetAPIVersion", "ExecuteService", "GetServiceName", "StopService"));
    EXPECT_FALSE(IsLibraryLoaded(path));
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
}

TEST_F(MirrexAppTest, EscOrEnterClosesTheDialog) {
    // Each key gets a fresh run, so a dialog closed by the first key cannot hide a failure of the
    // second.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        bool closed = false;
        Run(TestDriverPath("ulx_accept"), [&](CMirrexDlg& dialog) {
            dialog.show();
            // Controls carry the object name "id" plus their numeric id. The key goes to the
            // focused line edit, and the dialog must close from there.
            auto* edit = dialog.findChild<QLineEdit*>("id1001");
            edit->setFocus();
            tools_test::PressKey(*edit, key);
            closed = !dialog.isVisible();
        });
        EXPECT_TRUE(closed) << key;
    }
}

TEST_F(MirrexAppTest, EndsWithoutADriverWhenNoneIsChosenOrItRefuses) {
    // Cancelled: nothing is loaded.
    EXPECT_FALSE(Run(""));
    EXPECT_THAT(RecordedCalls(), IsEmpty());
    EXPECT_THAT(boxes_.Texts(), IsEmpty());

    // This variant is refused before the dialog: Run returns false and the only box names the file
    // as no Ulx.
    EXPECT_FALSE(Run(TestDriverPath("ulx_no_isjobnovalid")));
    EXPECT_THAT(boxes_.Texts(), ElementsAre("This is not a Ulx File"));

    // The driver refuses to start: never stopped, freed.
    boxes_.Clear();
    const std::string path = TestDriverPath("ulx_nostart");
    EXPECT_FALSE(Run(path));
    // Only ExecuteService is recorded, so no StopService follows a failed start, yet the library
    // is still unloaded.
    EXPECT_THAT(CallNames(), ElementsAre("ulx_nostart.so:ExecuteService"));
    EXPECT_THAT(boxes_.Texts(), ElementsAre("Ulx Did not load correctly."));
    EXPECT_FALSE(IsLibraryLoaded(path));
}

}  // namespace
}  // namespace mirrex
