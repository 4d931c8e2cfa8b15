// The printer-module control end to end: the real engine masters the bus
// simulator on a pseudo-terminal, with a QA410 holding transactions and a
// tank at its reorder volume; the library's warning map comes through the
// control catalog, the dialogs run in this process.

#include <gtest/gtest.h>
#include <signal.h>

#include <QPlainTextEdit>
#include <memory>
#include <string>
#include <vector>

#include "controls/QA410/list_edit_dlg.h"
#include "controls/QA410/receipt_dlg.h"
#include "controls/QA410/transactions_dlg.h"
#include "controls/QA410/users_dlg.h"
#include "controls/framework/control_catalog.h"
#include "controls/framework/control_ini.h"
#include "engineclient/module_requests.h"
#include "platform/ui/message_box.h"
#include "support/creation_map.h"
#include "tests/controls/QA410/printer_test_support.h"
#include "tests/controls/framework/control_e2e_folder.h"
#include "tests/support/scoped_time_zone.h"

namespace {

using engine_test::WaitFor;
using Strings = std::vector<std::string>;

constexpr int kStartMs = 30000;

// Four transactions stored (next number 5), one operator; tank 3 at its
// reorder volume, the others above it.
std::string Scenario() {
    std::string s =
        "[Bus]\nTiming=accelerated\n[Module printer]\nType=QA410\nAddress=2000\n"
        "Transactions=4\nUser1=7,KEEP\n";
    for (int t = 1; t <= 8; ++t) {
        const std::string tank = "Tank" + std::to_string(t);
        s += tank + ".Maximum=1000\n" + tank + ".Reorder=100\n" + tank +
             (t == 3 ? ".Stock=100\n" : ".Stock=500\n");
    }
    return s;
}

class PrinterEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        ASSERT_TRUE(e2e_.Prepare());
    }
    std::string Diagnostics() const { return e2e_.Diagnostics(); }

    support_test::ScopedTimeZone zone_{"UTC0"};
    controls_test::CControlE2eFolder e2e_{Scenario()};
    engine_test::ProgramFolder& folder_ = e2e_.Folder();
    engine_test::BusSimulator& bus_ = e2e_.Bus();
};

TEST_F(PrinterEndToEndTest, WarningMapDownloadReportsAndDeletionReachTheModule) {
    auto engine = folder_.StartEngine();
    ASSERT_TRUE(engine->Started());

    // The warning map, as the monitor asks the library that serves the type.
    controls::CControlCatalog catalog(folder_.Path());
    const controls::CControlLibrary* library = catalog.LibraryForType("QA410");
    ASSERT_TRUE(library);
    EXPECT_EQ(library->Name(), "QA410");
    std::vector<support::CreationMapItem> warned;
    ASSERT_TRUE(WaitFor(
        [&] {
            warned = support::ReadCreationMap(*library->WarningMap(0x2000, "QA410"), 3);
            return !warned.empty();
        },
        kStartMs))
        << Diagnostics();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].clsid, support::kTankControlClsid);
    EXPECT_EQ(warned[0].subIndex, "2");
    EXPECT_EQ(warned[0].caption, "Tank3");

    platform::MessageBoxRecorder boxes;
    qa::CTransactionsDlg dialog(nullptr, qa::kQA410Library);
    dialog.address = 0x2000;
    dialog.rpName = "QA410";
    dialog.now = [] { return printer_test::kSummer; };
    dialog.OnInitDialog();
    dialog.show();

    // The download lists transactions 1 to 4.
    printer_test::Click(dialog, "id204");
    const QStringList lines = dialog.findChild<QPlainTextEdit*>("id202")->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 4) << printer_test::Edit(dialog, "id229")->text().toStdString();
    EXPECT_EQ(lines[0].toStdString(),
              " 00001,    2024-03-05,  08:01:00,        1,              WO-1,         1,          "
              "2.250 ");
    EXPECT_TRUE(lines[3].startsWith(" 00004,"));
    EXPECT_EQ(printer_test::Edit(dialog, "id229")->text(), "Done");

    // "By transaction number", 2 to 3: two report requests.
    support_test::WhenModal([](QWidget& first) {
        printer_test::Edit(first, "id204")->setText("2");
        support_test::WhenModal([](QWidget& second) {
            printer_test::Edit(second, "id204")->setText("3");
            printer_test::Click(second, "id1");
        });
        printer_test::Click(first, "id1");
    });
    printer_test::Click(dialog, "id206");
    EXPECT_EQ(bus_.Reports("2000"), "0221 2\n2211 3\n--- 2 report(s) ---\n");

    // Delete all: the store is empty, and the dialog says so after its download.
    boxes.QueueAnswer(platform::IDYES);
    printer_test::Click(dialog, "id203");
    EXPECT_EQ(bus_.Control("memory 2000 0020 6"), "memory 2000 0020 00 00 01 00 00 00");
    EXPECT_EQ(printer_test::Edit(dialog, "id229")->text(), "Transaction database is empty");
    EXPECT_EQ(boxes.Texts(), Strings{"Do you want to permanently DELETE all transactions ?"});

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << Diagnostics();
}

TEST_F(PrinterEndToEndTest, UsersReceiptAndTestPrintReachTheModule) {
    auto engine = folder_.StartEngine();
    ASSERT_TRUE(engine->Started());
    // The engine lends the bus once it runs: the store header can be read.
    ASSERT_TRUE(WaitFor(
        [] {
            ComPtr<IEngineLink> link = ConnectEngine(nullptr, controls::SystemIniPath());
            uint8_t header[16];
            return link && ReadModuleMemory(link.Get(), 0x2000, 0x0020, header, 16) == MODULE_OK;
        },
        kStartMs))
        << Diagnostics();
    platform::MessageBoxRecorder boxes;

    // A user table whose read was lost on the line: "Module Error", and "Ok"
    // writes nothing over the module's operator.
    const std::string kept = bus_.Control("memory 2000 0C00 32");
    EXPECT_EQ(kept.rfind("memory 2000 0C00 FF 07 00 00 00 00 00 00 4B 45 45 50 00", 0), 0u) << kept;
    EXPECT_EQ(bus_.Control("drop 2000 1 0802 0A"), "ok");
    {
        qa::CUsersDlg lost(nullptr, qa::kQA410Library);
        lost.address = 0x2000;
        lost.rpName = "QA410";
        lost.OnInitDialog();
        lost.Load();
        EXPECT_EQ(boxes.Texts(), Strings{"Module Error"}) << Diagnostics();
        EXPECT_TRUE(lost.ListMenuEntries(nullptr).empty());
        lost.OnOK();
    }
    EXPECT_EQ(bus_.Control("memory 2000 0C00 32"), kept);
    const std::string heard = bus_.Requests("2000");
    EXPECT_NE(heard.find(" 00 0C 00 00 dropped"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("0802 0B"), std::string::npos) << heard;
    boxes.Clear();

    // A user added in the dialog is in the module's table, after the one read.
    qa::CUsersDlg users(nullptr, qa::kQA410Library);
    users.address = 0x2000;
    users.rpName = "QA410";
    users.OnInitDialog();
    users.Load();
    support_test::WhenModal([](QWidget& edit) {
        printer_test::Edit(edit, "id214")->setText("42");
        printer_test::Edit(edit, "id215")->setText("1234");
        printer_test::Edit(edit, "id224")->setText("ANNA");
        printer_test::Click(edit, "id212");
        printer_test::Click(edit, "id1");
    });
    users.OnListCommand(qa::kCmdAddNew, nullptr);
    users.OnOK();
    const std::string table = bus_.Control("memory 2000 0C00 512");
    EXPECT_EQ(table.rfind("memory 2000 0C00 FF 07 00 00 00 00 00 00 4B 45 45 50 00 00 00 00 "
                          "FF 2A 00 01 31 32 33 34 41 4E 4E 41 00 00 00 00 00",
                          0),
              0u)
        << table;
    EXPECT_EQ(table.find("FF", 80), std::string::npos) << table;  // two users only

    // A receipt saved and loaded again shows the same text; its test print is printed.
    const QString receipt = QString::fromUtf8("E2E @01 \u00e4\nSecond line");
    {
        qa::CReceiptDlg d(nullptr, qa::kQA410Library);
        d.address = 0x2000;
        d.OnInitDialog();
        ASSERT_TRUE(support_test::ProcessQtEventsUntil([&] { return d.LoadRan(); }));
        auto* edit = d.findChild<QPlainTextEdit*>("id204");
        edit->setPlainText(receipt);
        edit->document()->setModified(true);
        printer_test::Click(d, "id1");
    }
    qa::CReceiptDlg again(nullptr, qa::kQA410Library);
    again.address = 0x2000;
    again.OnInitDialog();
    ASSERT_TRUE(support_test::ProcessQtEventsUntil([&] { return again.LoadRan(); }));
    EXPECT_EQ(again.findChild<QPlainTextEdit*>("id204")->toPlainText(), receipt);
    printer_test::Click(again, "id218");
    EXPECT_EQ(bus_.Receipts("2000"),
              "--- receipt 1 ---\nE2E _01 \x84\nSecond line\n--- 1 receipt(s) ---\n");
    EXPECT_EQ(boxes.Texts(), Strings{"Test print have been sent!"});

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << Diagnostics();
}

}  // namespace
