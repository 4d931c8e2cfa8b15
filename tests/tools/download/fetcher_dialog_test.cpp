// The download tool's dialog offscreen: its first texts, the timer wired to
// [DB] Time, Update running a pass against the engine double, the title, and
// a screenshot for the docs.

#include "tools/download/fetcher_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "brand/brand.h"
#include "platform/ini/ini.h"
#include "sim/simulator.h"
#include "support/file_version.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/support/scoped_test_log.h"
#include "tests/tools/qt_tool_test.h"

namespace {

// SetUp writes [DB] Address and FileName into a temporary INI, so each dialog made by Open
// afterwards reads them; engine_ is the double that a pass talks to.
class FetcherDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        tools_test::App();
        platform::Ini::WriteString("DB", "Address", "2000", ini_);
        platform::Ini::WriteString("DB", "FileName", dir_.File("out.txt"), ini_);
    }
    // The options carry only the INI path, so the dialog's pass uses no test hooks for the clock,
    // the sync or the engine connection.
    std::unique_ptr<download::CFetcherDialog> Open() {
        download::CFetchPassOptions options;
        options.iniPath = ini_;
        return std::make_unique<download::CFetcherDialog>(std::move(options),
                                                          download::DownloadTitle());
    }
    // Labels are found by the object name "id" plus the number, e.g. 1007 gives "id1007"; a
    // missing label fails the test and yields an empty string.
    static std::string Text(const download::CFetcherDialog& d, int id) {
        const QLabel* l = d.findChild<QLabel*>(QStringLiteral("id%1").arg(id));
        EXPECT_NE(l, nullptr) << id;
        return l ? l->text().toStdString() : "";
    }

    testing_support::TempRunDir rundir_;
    support_test::ScopedTestLog log_;
    support_test::TempDir dir_;
    std::string ini_ = dir_.File("db.ini");
    fake::EngineDouble engine_;
};

// Without [DB] Time the timer stays inactive and label 1009 reads "NoTimer"; labels 1000 to 1003
// are the four last-line slots.
TEST_F(FetcherDialogTest, OpensWithItsTextsAndNoTimerWithoutATime) {
    auto dialog = Open();
    for (int id : {1000, 1001, 1002, 1003}) EXPECT_EQ(Text(*dialog, id), "No Trans");
    EXPECT_EQ(Text(*dialog, 1007), "Not identified");
    EXPECT_EQ(Text(*dialog, 1005), "No updates have been made");
    EXPECT_EQ(Text(*dialog, 1009), "NoTimer");
    EXPECT_FALSE(dialog->Timer().isActive());
    EXPECT_EQ(dialog->windowTitle().toStdString(),
              std::string(BrandGetProductGroupName()) + " Transaction Download  -> version[" +
                  support::GetFileVersionString(nullptr) + "]");
}

// [DB] Time 5 is minutes: 5 * 60000 gives the 300000 ms interval checked below.
TEST_F(FetcherDialogTest, UpdateRunsAPassAndTheTimerRunsAgainAfterIt) {
    platform::Ini::WriteString("DB", "Time", "5", ini_);
    sim::CSimModule& printer = engine_.Sim().AddModule("QA410");
    printer.SetTankFluid(1, "Engine oil 5W-30");
    printer.SetTankFluid(2, "Gear oil ATF");
    printer.AddSeededTransactions(3);
    auto dialog = Open();
    EXPECT_TRUE(dialog->Timer().isActive());
    EXPECT_EQ(dialog->Timer().interval(), 300000);
    dialog->show();
    // Clicking button id1004 runs the pass before click returns, so the labels can be checked
    // directly afterwards.
    dialog->findChild<QPushButton*>(QStringLiteral("id1004"))->click();
    EXPECT_EQ(Text(*dialog, 1007), "QA410 at address [2000]");
    EXPECT_EQ(Text(*dialog, 1005), "Transaction [4] not found, all records downloaded.");
    // Three records fill only slots 1001 to 1003, so the oldest slot keeps "No Trans".
    EXPECT_EQ(Text(*dialog, 1000), "No Trans");
    EXPECT_EQ(Text(*dialog, 1003).substr(0, 6), "00003,");
    EXPECT_EQ(Text(*dialog, 1006), "3 of 3 ");
    EXPECT_TRUE(dialog->Timer().isActive());
    EXPECT_NE(Text(*dialog, 1009), "NoTimer");
    // Timer 0 runs the same pass (made to fire at once here).
    printer.AddSeededTransactions(1);
    // A 1 ms period makes the timer fire at once; the interval check after the wait shows that the
    // pass set the 5-minute period again.
    dialog->Timer().start(1);
    EXPECT_TRUE(tools_test::ProcessEventsUntil(
        [&] { return Text(*dialog, 1003).substr(0, 6) == "00004,"; }, 10000));
    EXPECT_EQ(dialog->Timer().interval(), 300000);
    EXPECT_TRUE(tools_test::SaveScreenshot(*dialog, "download_dialog"));
}

}  // namespace
