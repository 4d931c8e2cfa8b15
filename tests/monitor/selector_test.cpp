// The Module Selector offscreen: the tree of engines, modules, control types
// and software modules with their images, the picks, "Reset", hosts that do
// not answer; the Add Server and Select Server dialogs.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brand/brand.h"
#include "controls/framework/control_catalog.h"
#include "monitor/about_dlg.h"
#include "monitor/add_server_dlg.h"
#include "monitor/module_selector_bar.h"
#include "monitor/select_server_dlg.h"
#include "platform/time/clock.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/platform/com/silent_host.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/qt_test_application.h"

namespace {

using monitor::ModuleSelectorBar;
using Strings = std::vector<std::string>;

// The tree as text: one line per item, indented by its level, with its image
// and, for a control type, its pick record.
void Describe(QTreeWidgetItem* item, int level, Strings& lines) {
    // Each line is two spaces per level, the item's text, then its image number in brackets; for
    // example, a level-1 module item with image 2 reads "  2000 QA410 [2]".
    std::string line = std::string(2 * level, ' ') + item->text(0).toStdString() + " [" +
                       std::to_string(item->data(0, monitor::kImageRole).toInt()) + "]";
    // Only items that carry a pick record get the brace part. The record's fields are joined with
    // "|", so an item without one ends at its image.
    const QStringList pick = item->data(0, monitor::kPickRole).toStringList();
    if (!pick.isEmpty()) line += " {" + pick.join("|").toStdString() + "}";
    lines.push_back(line);
    // Children are visited straight after their parent, depth first, so the lines follow the
    // tree's visual order from top to bottom.
    for (int i = 0; i < item->childCount(); ++i) Describe(item->child(i), level + 1, lines);
}

Strings Describe(const QTreeWidget& tree) {
    Strings lines;
    // Every top-level item starts at level 0, so the indentation shows nesting depth only.
    for (int i = 0; i < tree.topLevelItemCount(); ++i) Describe(tree.topLevelItem(i), 0, lines);
    return lines;
}

QTreeWidgetItem* Find(const QTreeWidget& tree, const char* text) {
    // The search is exact and recursive, so it reaches leaves at any depth. When several items
    // share a text, the first match is returned; when none do, the result is nullptr.
    const auto found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
}

class SelectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        ::setenv("VANTOR_TESTCTL_TYPES", "QA410", 1);
        ::setenv("VANTOR_TESTCTL_MAP2", "{T},1,Tank1;{T},12,Tank12", 1);
        ::setenv("VANTOR_TESTMAP2_TYPES", "KVNX310", 1);
        ::setenv("VANTOR_TESTMAP2_MAP2", "{R},1,Reel1", 1);
        // The test control library is copied under the name Hubro.so, while the INI's service list
        // names Hubro.dll. The first test expects Hubro under the software modules all the same.
        folder_.Add("TESTCTL.so", "Hubro.so");
        folder_.SetIni("Service", "Service", "Hubro.dll;TESTWARN.so;Missing.so");
        // The catalog is built only after the library copy and the INI entries exist, so it reads
        // the folder as this fixture configured it.
        catalog_ = std::make_unique<controls::CControlCatalog>(folder_.Path());
    }
    void TearDown() override {
        // The bar is destroyed here, before the environment variables its libraries were
        // configured with are removed.
        bar_.reset();
        for (const char* name : {"VANTOR_TESTCTL_TYPES", "VANTOR_TESTCTL_MAP2",
                                 "VANTOR_TESTMAP2_TYPES", "VANTOR_TESTMAP2_MAP2"})
            ::unsetenv(name);
    }
    // Each call replaces any earlier bar. The discover function holds its own copy of the list, so
    // every scan returns the same engines.
    ModuleSelectorBar& Bar(std::vector<monitor::DiscoveredEngine> discovered = {}) {
        monitor::SelectorSettings settings;
        settings.systemIni = folder_.Ini();
        settings.programFolder = folder_.Path();
        settings.discover = [discovered] { return discovered; };
        bar_ = std::make_unique<ModuleSelectorBar>(*catalog_, settings);
        return *bar_;
    }

    testing_support::TempRunDir runDir_;
    monitor_test::CMonitorFolder folder_;
    std::unique_ptr<controls::CControlCatalog> catalog_;
    // Members are destroyed in reverse order, so bar_ always goes before catalog_, which the bar
    // was built with.
    std::unique_ptr<ModuleSelectorBar> bar_;
};

TEST_F(SelectorTest, TheTreeListsEnginesModulesControlTypesAndSoftwareModules) {
    // The fake engine is registered as this process's engine for the test's lifetime. Its module
    // addresses appear in the tree as hexadecimal text, e.g. 0x2000 as "2000".
    monitor_test::CFakeEngine engine({{0x1000, "KVNX310"}, {0x2000, "QA410"}, {0x3000, "PAD310"}});
    ModuleSelectorBar& bar = Bar({{"WS02", "Vantor Engine", "10.0.0.9"}});
    EXPECT_EQ(bar.windowTitle(), "Module Selector");
    bar.Refill();
    EXPECT_EQ(Describe(*bar.Tree()),
              (Strings{
                  "Local Server [0]",
                  "  1000 KVNX310 [2]",
                  "    Reel1 [3] {Local Server|KVNX310|1000|{R}|Reel1|1}",
                  "  2000 QA410 [2]",
                  "    Tank1 [3] {Local Server|QA410|2000|{T}|Tank1|1}",
                  "    Tank12 [3] {Local Server|QA410|2000|{T}|Tank12|12}",
                  "  3000 PAD310 [2]",
                  // A discovered engine that cannot be reached (no remote key here).
                  "WS02 [1]",
                  "Software modules [4]",
                  // TESTWARN.so has no plug-and-play map; Missing.so is not there.
                  "  Hubro [4]",
                  "    Tank1 [3] {Local Server|Hubro||{T}|Tank1|1}",
                  "    Tank12 [3] {Local Server|Hubro||{T}|Tank12|12}",
              }));
    EXPECT_TRUE(Find(*bar.Tree(), "Local Server")->isExpanded());
    EXPECT_TRUE(Find(*bar.Tree(), "2000 QA410")->isExpanded());
    // There are two server records: one for the local server and one for the unreachable WS02. Its
    // three modules come from the fake engine.
    ASSERT_EQ(bar.ServerRecords().size(), 2u);
    EXPECT_EQ(bar.ServerRecords()[0].modules.size(), 3u);
    // Every Refill starts the tree again and adds server records.
    bar.Refill();
    EXPECT_EQ(bar.Tree()->topLevelItemCount(), 3);
    // The tree is cleared and rebuilt to three top-level items, but the server records keep
    // accumulating: two per Refill, so four after the second.
    EXPECT_EQ(bar.ServerRecords().size(), 4u);
    support_test::SaveScreenshot(bar, controls_test::ScreenshotFolder(), "monitor_module_selector");
}

TEST_F(SelectorTest, ADoubleClickedControlTypeIsPickedAndAModuleItemPicksNothing) {
    monitor_test::CFakeEngine engine({{0x2000, "QA410"}});
    ModuleSelectorBar& bar = Bar();
    bar.Refill();
    QSignalSpy commands(&bar, &ModuleSelectorBar::command);
    bar.Tree()->setCurrentItem(Find(*bar.Tree(), "2000 QA410"));
    // A module item has no pick record, so picking it emits no command.
    bar.OnPick();
    EXPECT_EQ(commands.count(), 0);

    QTreeWidgetItem* leaf = Find(*bar.Tree(), "Tank12");
    bar.Tree()->setCurrentItem(leaf);
    // Emitting the tree's double-click signal directly stands in for a user's double-click.
    emit bar.Tree()->itemDoubleClicked(leaf, 0);
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.at(0).at(0).toInt(), monitor::kCommandAddSelectedModule);
    const monitor::ModulePick& pick = bar.Picked();
    EXPECT_EQ(pick.server, "Local Server");
    EXPECT_EQ(pick.module, "QA410");
    EXPECT_EQ(pick.address, 0x2000u);  // read as hexadecimal
    EXPECT_EQ(pick.clsid, "{T}");
    EXPECT_EQ(pick.caption, "Tank12");
    EXPECT_EQ(pick.point, 12u);  // read as decimal

    // A software module's leaf: no address.
    QTreeWidgetItem* software = Find(*bar.Tree(), "Hubro")->child(0);
    bar.Tree()->setCurrentItem(software);
    bar.OnPick();
    // A software module's record has an empty address field, which reads as 0.
    EXPECT_EQ(bar.Picked().module, "Hubro");
    EXPECT_EQ(bar.Picked().address, 0u);

    // id1001 is the Reset button. Its command is the third one, after the double-click and the
    // software pick.
    bar.findChild<QPushButton*>("id1001")->click();
    ASSERT_EQ(commands.count(), 3);
    EXPECT_EQ(commands.at(2).at(0).toInt(), monitor::kCommandResetInsertPoint);
}

TEST_F(SelectorTest, AnAddedHostThatNeverAnswersGetsImageOneWithinTheConnectTimeOut) {
    testing_support::CSilentHost host;
    ASSERT_NE(host.Port(), 0);
    // The port points at a host that accepts no answer, and the key file makes the remote
    // connection attempt go ahead.
    folder_.SetIni("Net", "RemotePort", std::to_string(host.Port()));
    folder_.SetIni("Net", "RemoteKeyFile",
                   fake::WriteKeyFile(runDir_.Path(), std::string(64, 'a')));
    ModuleSelectorBar& bar = Bar();
    // The connection waits on the platform clock, which this test moves from
    // the moment the dialog closes.
    platform::ScopedClockOverride clock;
    // done stops the mover once the dialog's work returns. advanced totals the simulated
    // milliseconds so the time-out can be bounded.
    std::atomic<bool> done{false};
    std::atomic<int64_t> advanced{0};
    std::thread mover;
    support_test::WhenModal([&](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Add Server");
        EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QLineEdit*>("id1009"));
        dialog.findChild<QLineEdit*>("id1009")->setText("127.0.0.1");
        support_test::SaveScreenshot(dialog, controls_test::ScreenshotFolder(),
                                     "monitor_add_server");
        // The mover starts before OK is clicked. Every 20 ms of real time it moves the platform
        // clock 500 ms, and it stops at 60000 ms if nothing else ends it.
        mover = std::thread([&] {
            while (!done && advanced < 60000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                clock.AdvanceMs(500);
                advanced += 500;
            }
        });
        dialog.findChild<QPushButton*>("id1")->click();
    });
    // id149 opens the Add Server dialog, and the WhenModal callback runs once that dialog is
    // modal.
    bar.findChild<QPushButton*>("id149")->click();
    done = true;
    // The thread is joined before the checks, so advanced is final when it is read.
    if (mover.joinable()) mover.join();
    EXPECT_EQ(Describe(*bar.Tree()), Strings{"127.0.0.1 [1]"});
    // The connection gave up within 11000 simulated milliseconds, i.e. at most 22 steps of 500,
    // and the host still appears with image 1.
    EXPECT_LE(advanced.load(), 11000);
}

TEST_F(SelectorTest, CancelledAddServerAddsNothing) {
    ModuleSelectorBar& bar = Bar();
    support_test::WhenModal([](QWidget& dialog) {
        dialog.findChild<QLineEdit*>("id1009")->setText("pc9");
        // id2 cancels the dialog, so the typed host name is discarded.
        dialog.findChild<QPushButton*>("id2")->click();
    });
    bar.findChild<QPushButton*>("id149")->click();
    EXPECT_EQ(bar.Tree()->topLevelItemCount(), 0);
}

TEST(SelectServerDlg, ListsTheDiscoveredEnginesAndReturnsTheSelectedName) {
    support_test::EnsureQtApplication();
    int scans = 0;
    std::vector<monitor::DiscoveredEngine> engines{{"WS01", "Vantor Engine PRO", "10.0.0.5"},
                                                   {"WS02", "Vantor Engine", "10.0.0.9"}};
    monitor::CSelectServerDlg dialog([&] {
        ++scans;
        return engines;
    });
    EXPECT_EQ(dialog.windowTitle(), "Select server......");
    auto* list = dialog.findChild<QTreeWidget*>("id1000");
    ASSERT_TRUE(list);
    // The dialog scans once when it is constructed.
    EXPECT_EQ(scans, 1);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), "Name");
    EXPECT_EQ(list->headerItem()->text(1), "Version");
    EXPECT_EQ(list->headerItem()->text(2), "IP address");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "Vantor Engine");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "10.0.0.9");
    support_test::SaveScreenshot(dialog, controls_test::ScreenshotFolder(),
                                 "monitor_select_server");

    engines.pop_back();
    // id1001 rescans. Since one engine was removed from the shared list, the second scan leaves
    // one row.
    dialog.findChild<QPushButton*>("id1001")->click();
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(list->topLevelItemCount(), 1);

    // Save without a selection returns nothing; with one, its name.
    dialog.findChild<QPushButton*>("id1")->click();
    // Save accepts the dialog even with no selection; Server() is then empty.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Server(), "");
    list->setCurrentItem(list->topLevelItem(0));
    // A double-click returns the clicked row's name.
    emit list->itemDoubleClicked(list->topLevelItem(0), 0);
    EXPECT_EQ(dialog.Server(), "WS01");
}

TEST(AboutDlg, ShowsTheProductGroupAndTheVersion) {
    support_test::EnsureQtApplication();
    monitor::CAboutDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "About Vistra2");
    const std::string product = monitor::CAboutDlg::ProductText();
    // The product text is the brand's group name followed by " Vistra2". The label shows that same
    // text.
    EXPECT_EQ(product, std::string(BrandGetProductGroupName()) + " Vistra2");
    EXPECT_EQ(dialog.findChild<QLabel*>("id102")->text().toStdString(), product);
    // The test program carries no version record.
    EXPECT_EQ(dialog.findChild<QLabel*>("id103")->text(), "Version -");
    support_test::SaveScreenshot(dialog, controls_test::ScreenshotFolder(), "monitor_about");
    dialog.findChild<QPushButton*>("id1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
