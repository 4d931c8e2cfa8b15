/*
 * Tests how module-table records become PNP list text, and the CPnpDlg built on that text. The
 * format functions read the properties that ApplyProperties stored on a record and produce the
 * flags, uptime, boot-reason and whole-row texts. The dialog tests fill a CModuleTable under its
 * lock and check address order, in-place refresh, a rebuild when a module leaves, and the rescan
 * hook.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>

#include "engine/server/module_table.h"
#include "engine/ui/module_list_format.h"
#include "engine/ui/pnp_dlg.h"
#include "platform/time/clock.h"
#include "tests/engine/ui/ui_test_support.h"

namespace {

using engine::CModuleRecord;
using engine::CModuleTable;
using engine::ModuleKind;

TEST(ModuleListFormatTest, FlagsUptimeAndBootReason) {
    struct Case {
        const char* properties;
        const char* flags;
    } cases[] = {
        {";pnpt=N;ts=0;sl=1;rtc=1", "NULR"},
        {";pnpt=N;ts=1;sl=0;rtc=0", "NT"},
        {";pnpt=V;ts=10;sl=1", "VL"},  // "ts" longer than one character adds nothing
        {";pnpt=V", "V"},
        {";ts=x;rtc=1", "UR"},
    };
    for (const Case& c : cases) {
        CModuleRecord record(0x100, ModuleKind::Text);
        record.ApplyProperties(c.properties);
        EXPECT_EQ(engine::ModuleFlagsText(record), c.flags) << c.properties;
    }
    // 86400 + 7200 + 180 + 4 = 93784 seconds reads as days, then HH:MM:SS.
    EXPECT_EQ(engine::UptimeText(86400 + 2 * 3600 + 3 * 60 + 4), "1 02:03:04");
    EXPECT_EQ(engine::UptimeText(0), "0 00:00:00");
    EXPECT_EQ(engine::BootReasonName(0), "Unknown");
    EXPECT_EQ(engine::BootReasonName(4), "WDT");
    EXPECT_EQ(engine::BootReasonName(8), "StackUnderflow");
    // Reasons past the named range fall back to "Unknown", as 0 does.
    EXPECT_EQ(engine::BootReasonName(9), "Unknown");
    EXPECT_EQ(engine::BootReasonName(12), "Unknown");
}

TEST(ModuleListFormatTest, RowHasEveryColumn) {
    CModuleRecord record(0x8110, ModuleKind::Binary);
    record.ApplyProperties(";a=8110;t=NUM310;v=2.14;pnpt=N;ts=1;ut=93784;br=1;pnpltc=1000;pnpnu=17");
    // LastUpdate is (3500 - 1000) / 1000 s with two decimals, giving "2.50". Version is type and
    // version joined, giving "NUM3102.14".
    const engine::ModuleListRow row = engine::ModuleListRowOf(record, 3500);
    EXPECT_EQ(row, (engine::ModuleListRow{"8110", "NUM310", "NUM3102.14", "NT", "1 02:03:04", "PowerUp", "2.50", "17"}));
    CModuleRecord noVersion(0x8111, ModuleKind::Binary);
    noVersion.ApplyProperties(";a=8111;t=NUM310;v=");
    // An empty version leaves the version column empty, not just the type.
    EXPECT_EQ(engine::ModuleListRowOf(noVersion, 0)[2], "");
}

void AddModule(CModuleTable& table, uint32_t address, const std::string& properties) {
    // Creating a module requires the table's lock, held for this scope.
    auto lock = table.Acquire();
    table.CreateModule(address, ModuleKind::Text).ApplyProperties(properties);
}

std::vector<std::string> Column(QTreeWidget& list, int column) {
    std::vector<std::string> texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i) texts.push_back(list.topLevelItem(i)->text(column).toStdString());
    return texts;
}

class ModuleListDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ui_test::EnsureApplication();
        // Each module's last update time is set to now, so LastUpdate shows a small age.
        const std::string now = std::to_string(platform::NowMs());
        // Added out of address order, so the dialog's sorting is what the tests see.
        AddModule(table, 0x8120, ";a=8120;t=PUMP2;v=1.3;pnpt=N;ts=1;ut=61;br=3;pnpltc=" + now + ";pnpnu=4");
        AddModule(table, 0x8110, ";a=8110;t=NUM310;v=2.14;pnpt=V;sl=1;rtc=1;ut=3600;br=1;pnpltc=" + now + ";pnpnu=9");
        AddModule(table, 0x1010, ";a=1010;t=TANK;pnpt=N;br=12;pnpltc=" + now);
    }
    CModuleTable table;
};

TEST_F(ModuleListDialogTest, ListsTheModulesWithTheirColumnsInAddressOrder) {
    engine::CPnpDlg dialog(table, {}, engine_ui_test::DefaultTexts().Get(engine::EngineText::MainWindowName));
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Vantor Engine Pro -> PNP List");
    QTreeWidget& list = *dialog.List();
    ASSERT_EQ(list.columnCount(), 8);
    std::vector<std::string> headers;
    for (int i = 0; i < 8; ++i) headers.push_back(list.headerItem()->text(i).toStdString());
    EXPECT_EQ(headers, (std::vector<std::string>{"Address", "Type", "Version", "Flags", "Uptime", "BootReason",
                                                 "LastUpdate", "NoUpdates"}));
    // 1010 has no v, ts, ut or pnpnu, so it gets an empty version, flags "N", zero uptime and "0"
    // updates; br=12 reads "Unknown".
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"1010", "8110", "8120"}));
    EXPECT_EQ(Column(list, 2), (std::vector<std::string>{"", "NUM3102.14", "PUMP21.3"}));
    EXPECT_EQ(Column(list, 3), (std::vector<std::string>{"N", "VLR", "NT"}));
    EXPECT_EQ(Column(list, 4), (std::vector<std::string>{"0 00:00:00", "0 01:00:00", "0 00:01:01"}));
    EXPECT_EQ(Column(list, 5), (std::vector<std::string>{"Unknown", "PowerUp", "Software"}));
    EXPECT_EQ(Column(list, 7), (std::vector<std::string>{"0", "9", "4"}));
    // Only the height can change.
    EXPECT_EQ(dialog.minimumWidth(), 650);
    EXPECT_EQ(dialog.maximumWidth(), 650);
    dialog.show();
    engine_ui_test::ProcessEvents();
    EXPECT_TRUE(engine_ui_test::SaveScreenshot(dialog, "module_list"));
}

TEST_F(ModuleListDialogTest, RefreshUpdatesRowsAndRebuildsWhenAModuleIsGone) {
    engine::CPnpDlg dialog(table, {}, "Engine");
    QTreeWidget& list = *dialog.List();
    QTreeWidgetItem* first = list.topLevelItem(0);
    {
        auto lock = table.Acquire();
        table.FindModule(0x1010)->SetProperty("pnpnu", "5");
    }
    dialog.FillModuleList();
    // The same item object remains when the set of modules is unchanged, so only its texts are
    // updated.
    EXPECT_EQ(list.topLevelItem(0), first);  // updated in place
    EXPECT_EQ(first->text(7), "5");
    // A new, lower address must appear first after the next fill.
    AddModule(table, 0x0900, ";a=0900;t=NEW");
    dialog.FillModuleList();
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"0900", "1010", "8110", "8120"}));
    // A removed module makes the next fill rebuild the list without it.
    table.DestroyModule(0x8110);
    dialog.FillModuleList();
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"0900", "1010", "8120"}));
}

TEST_F(ModuleListDialogTest, RescanForgetsThroughTheHookAndShowsWaitUntilTheNextRefresh) {
    int rescans = 0;
    // The hook replaces the dialog's own forgetting; here it clears the table itself.
    engine::CPnpDlg dialog(table, [&] {
        ++rescans;
        table.Clear();
    }, "Engine");
    dialog.RescanButton()->click();
    EXPECT_EQ(rescans, 1);
    // Until the next fill the list shows one "Wait..." placeholder row.
    EXPECT_EQ(Column(*dialog.List(), 0), (std::vector<std::string>{"Wait..."}));
    AddModule(table, 0x8110, ";a=8110;t=NUM310");
    dialog.FillModuleList();
    EXPECT_EQ(Column(*dialog.List(), 0), (std::vector<std::string>{"8110"}));

    // Without a status engine the table is cleared here.
    engine::CPnpDlg plain(table, {}, "Engine");
    plain.RescanButton()->click();
    EXPECT_EQ(table.GetModuleCount(), 0u);
    plain.FillModuleList();
    EXPECT_EQ(plain.List()->topLevelItemCount(), 0);
}

}  // namespace
