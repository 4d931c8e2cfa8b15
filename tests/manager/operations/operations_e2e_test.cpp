// What the operations forms store is what the database service checks at the modules,
// end to end: an operator, a work order with an open line and a receipt set-up are
// entered through the forms (the part number and the status with their pickers, the
// template from the list); then the real engine with Hubro.so on a simulated bus runs a
// dispense with that PIN and job. The module is let through, the line's dispensed volume
// grows and the printer module prints the chosen template. Small dispenses leave binary
// fractions in the stock and on the line, over which the forms still store their changes.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "manager/operations/manage_jobs.h"
#include "manager/operations/manage_printing.h"
#include "manager/operations/manage_users.h"
#include "manager/stock/frm_edit_stock_volume.h"
#include "manager/stock/manage_fluids.h"
#include "platform/ini/ini.h"
#include "platform/ui/message_box.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/operations/operations_fixture.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;
using operations_test::Click;
using operations_test::TextBox;
using support_test::CountContaining;

constexpr int kStartMs = 20000;

// A reel host whose point 1 is reel 1 in sphere 1 on tank 1, and a printer module.
// The job "4711-1" is work order 4711, line 1.
const std::string kScenario = hubro_test::kOneReelHostScenario + R"(
[Module printer]
Type=QA410
Address=2000
Status=text
Paper=ok

[Dispense workshop]
Module=1000
Point=1
Pin=2468
Job=4711-1
JobCheck=job
TankCheck=bcd
Requested=10.00
Dispensed=10.00
ValveOpenMs=300

[Dispense small1]
Module=1000
Point=1
Pin=2468
Job=4711-1
JobCheck=job
TankCheck=bcd
Requested=0.10
Dispensed=0.10
ValveOpenMs=100

[Dispense small2]
Module=1000
Point=1
Pin=2468
Job=4711-1
JobCheck=job
TankCheck=bcd
Requested=0.20
Dispensed=0.20
ValveOpenMs=100
)";

constexpr char kTemplate[] =
    "WORKSHOP SLIP %@01\nOperator: %@04\nWork order: %@07\nVolume: %.2@09\n";

std::string WriteScenario(const engine_test::ProgramFolder& folder) {
    const std::string path = folder.File("workshop.ini");
    std::ofstream(path) << kScenario;
    return path;
}

class OperationsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty())
            << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfipqstvw", "4000");
        // Jobs are "<work order>-<line>", only an open line may be dispensed on, and each
        // dispense is booked on its line.
        SetHubro("Service", "SplitChar", "-");
        SetHubro("JobValidation", "CheckDepleted", "1");
        SetHubro("ForwardTransaction", "UpdateJobTable", "1");
        SetHubro("Service", "PmPrintRetries", "2");
        auto db = db_.Connect();
        for (const char* tank : {"1", "2"}) {
            db.Execute(
                "INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, "
                "TankType, NumericUpdate, VTRAddress, VTRPort, SolenoidDelay, MessageFlag, "
                "SupplierID, TankUnit, TankScale, DispenseUnit) "
                "VALUES (?, 'Oil', ?, 800, 50, 100, 1000, '000', -1, '', '', 5, '', '', 'l', 1, "
                "'l')",
                {tank, std::string("OIL-") + tank});
        }
        namespace fs = std::filesystem;
        fs::create_directories(folder_.File("manager"));
        fs::create_directories(folder_.File("Reciept/PC"));
        std::ofstream(folder_.File("Reciept/PC/Workshop.txt")) << kTemplate;
        std::ofstream(folder_.File("Reciept/PC/ReadMePC.txt")) << "not a template\n";
        manager_test::EnsureApplication();
    }

    void SetHubro(const char* section, const char* key, const char* value) const {
        platform::Ini::WriteString(section, key, value, folder_.File("Hubro.ini"));
    }
    template <class Form>
    std::unique_ptr<Form> Open() {
        return operations_test::OpenForm<Form>(context_);
    }
    static void ChooseItem(QComboBox& box, const QString& text) {
        const int index = box.findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        box.setCurrentIndex(index);
    }

    void EnterOperator() {
        auto form = Open<manager::CManageUsers>();
        Click(*form, "cmdAdd");
        form->findChild<QComboBox*>("cboName0")->setEditText("Workshop Op");
        QTest::keyClicks(&TextBox(*form, 1), "2468");
        QTest::keyClicks(&TextBox(*form, 2), "7");
        QTest::keyClicks(&TextBox(*form, 3), "ABCDEFGH");
        Click(*form, "cmdUpdate");
        EXPECT_EQ(TextBox(*form, 1).displayText(), "****");
        form->close();
    }

    // Work order 4711 with line 1 on tank 1's part, 100 allocated, nothing dispensed, open.
    void EnterWorkOrder() {
        auto form = Open<manager::CManageJobsByjob>();
        Click(*form, "cmdAdd");
        form->KeyBox().setEditText("4711");
        QTest::mouseClick(form->Grid().viewport(), Qt::LeftButton);
        ASSERT_TRUE(form->EditFlag());
        auto& lines = form->Data().Lines();
        ASSERT_EQ(form->Data().ChildIndex(0), 0);  // the stored row, offered for completion
        const std::pair<int, const char*> typed[] = {{1, "1"}, {3, "100"}, {4, "0"}};
        for (const auto& [section, text] : typed) {
            form->Grid().setCurrentIndex(lines.index(0, section));
            ASSERT_TRUE(lines.setData(lines.index(0, section), text));
        }
        ASSERT_TRUE(form->Grid().StoreCurrentRow());
        Pick(*form, 2);
        ChooseItem(form->PartPicker()->PartSelect(), "OIL-1");
        form->PartPicker()->findChild<QPushButton*>("cmdOK")->click();
        ASSERT_NE(form->PartPicker(), nullptr);
        Pick(*form, 5);
        ASSERT_NE(form->StatusPicker(), nullptr);
        ChooseItem(form->StatusPicker()->Status(), "Open");
        form->StatusPicker()->findChild<QPushButton*>("cmdOK")->click();
        Click(*form, "cmdUpdate");
        form->close();
    }
    // The pick button of a cell of the first line.
    static void Pick(manager::CManageJobsByjob& form, int section) {
        const QModelIndex cell = form.Data().Lines().index(0, section);
        form.Grid().setCurrentIndex(cell);
        form.Grid().edit(cell);
        QWidget* editor = form.Grid().indexWidget(cell);
        ASSERT_NE(editor, nullptr);
        auto* button = editor->findChild<QToolButton*>("pickButton");
        ASSERT_NE(button, nullptr);
        button->click();
    }

    // Reel 1 in sphere 1 printed by the printer module 2000 with the template from the list.
    void EnterReceipt() {
        auto form = Open<manager::CManagePrinting>();
        Click(*form, "cmdAdd");
        QTest::keyClicks(&TextBox(*form, 1), "1");
        QTest::keyClicks(&TextBox(*form, 2), "1");
        QTest::keyClicks(&TextBox(*form, 3), "2000");
        ChooseItem(form->TemplateBox(),
                   QString::fromStdString(form->TemplateFolder() + "Workshop.txt"));
        Click(*form, "cmdUpdate");
        form->close();
    }

    // The engine with Hubro.so, once it has found both modules.
    std::unique_ptr<engine_test::ChildProcess> StartEngine() {
        auto engine = folder_.StartEngine();
        EXPECT_TRUE(engine->Started());
        const auto hubroLog = [&] { return engine_test::LogTexts(folder_.File("hubro.log")); };
        EXPECT_TRUE(WaitFor(
            [&] { return CountContaining(hubroLog(), "HubroS: The connection string") >= 1; },
            kStartMs))
            << folder_.Log();
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::string list = folder_.EngineCtl({"list"}, kStartMs).second;
                return list.find("1000 KVNX310") != std::string::npos &&
                       list.find("2000 QA410") != std::string::npos;
            },
            kStartMs));
        return engine;
    }

    std::string Line() const {
        return db_.Connect().QueryValue(
            "SELECT JobNo || '/' || LineNo || '/' || PartNo || '/' || AllocVol || '/' || DispVol "
            "|| '/' || Status FROM JobNumber");
    }

    vantor::testing::TempDatabase db_;
    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_{folder_.Path(), WriteScenario(folder_)};
    manager::CManagerContext context_ =
        manager::CManagerContext::ForStartFolder(folder_.File("manager"));
    platform::MessageBoxRecorder boxes_;
};

TEST_F(OperationsEndToEnd, WhatTheFormsStoreLetsTheDispenseThroughAndPrintsTheChosenTemplate) {
    EnterOperator();
    EnterWorkOrder();
    EnterReceipt();
    ASSERT_EQ(boxes_.Count(), 0u) << boxes_.Texts().front();
    auto db = db_.Connect();
    ASSERT_EQ(db.QueryValue(
                  "SELECT Name || '/' || Pin || '/' || EmployeNumber || '/' || Rights FROM User"),
              "Workshop Op/2468/7/ABCDEFGH");
    ASSERT_EQ(Line(), "4711/1/OIL-1/100/0/0");
    ASSERT_EQ(db.QueryValue("SELECT Reel || '/' || SphereNo || '/' || Receipt || '/' || QAAddress "
                            "|| '/' || WinPrint "
                            "FROM ReceiptTable"),
              "1/1/" + folder_.File("Reciept/PC/Workshop.txt") + "/2000/0");

    auto engine = StartEngine();
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(bus_.Dispense("workshop", kStartMs), "result workshop done")
        << support_test::ReadFile(folder_.File("hubro.log"));
    EXPECT_TRUE(WaitFor(
        [&] { return bus_.Receipts("2000").find("1 receipt(s)") != std::string::npos; }, kStartMs))
        << bus_.Receipts("2000");
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);

    EXPECT_EQ(Line(), "4711/1/OIL-1/100/10/0") << support_test::ReadFile(folder_.File("hubro.log"));
    const std::string receipts = bus_.Receipts("2000");
    EXPECT_NE(receipts.find("WORKSHOP SLIP 1"), std::string::npos) << receipts;
    EXPECT_NE(receipts.find("Operator: Workshop Op"), std::string::npos) << receipts;
    EXPECT_NE(receipts.find("Volume: 10.00"), std::string::npos) << receipts;
}

// The service books real dispenses by arithmetic, which leaves binary fractions in the
// stock and on the line; what the forms read of them is still what is stored, so the
// tank form's stock change and an edit of the booked line are stored over them.
TEST_F(OperationsEndToEnd, AStockAndALineBookedWithFractionsTakeTheFormsChanges) {
    EnterOperator();
    EnterWorkOrder();
    ASSERT_EQ(boxes_.Count(), 0u) << boxes_.Texts().front();
    auto engine = StartEngine();
    ASSERT_FALSE(HasFailure());
    for (const char* dispense : {"small1", "small2"}) {
        EXPECT_EQ(bus_.Dispense(dispense, kStartMs), std::string("result ") + dispense + " done")
            << support_test::ReadFile(folder_.File("hubro.log"));
    }
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
    auto db = db_.Connect();
    // What the service left: 800 - 0.10 - 0.20 and 0 + 0.10 + 0.20, not 799.7 and 0.3.
    ASSERT_EQ(db.QueryValue("SELECT Stock = 800 - 0.10 - 0.20 AND Stock <> 799.7 FROM Fluid "
                            "WHERE TankNo = '1'"),
              "1")
        << db.QueryValue("SELECT Stock FROM Fluid WHERE TankNo = '1'");
    ASSERT_EQ(db.QueryValue("SELECT DispVol = 0.10 + 0.20 AND DispVol <> 0.3 FROM JobNumber"), "1");

    {
        auto tanks = std::make_unique<manager::CManageFluids>(context_);
        tanks->setAttribute(Qt::WA_DeleteOnClose, false);
        ASSERT_TRUE(tanks->IsLoaded());
        tanks->show();
        EXPECT_EQ(tanks->Field(7)->text(), "799,70");
        tanks->Button("cmdEdit")->click();
        tanks->EditStockButton()->click();
        ASSERT_NE(tanks->StockWindow(), nullptr);
        QTest::keyClicks(tanks->StockWindow()->Field(2), "100");
        tanks->StockWindow()->findChild<QPushButton*>("cmdOK")->click();
        tanks->Button("cmdUpdate")->click();
        EXPECT_FALSE(tanks->EditFlag());
        tanks->close();
    }
    {
        auto jobs = Open<manager::CManageJobsByjob>();
        Click(*jobs, "cmdEdit");
        auto& lines = jobs->Data().Lines();
        EXPECT_EQ(lines.index(0, 4).data().toString(), "0,300");
        jobs->Grid().setCurrentIndex(lines.index(0, 4));
        ASSERT_TRUE(lines.setData(lines.index(0, 4), "0,5"));
        Click(*jobs, "cmdUpdate");
        EXPECT_FALSE(jobs->EditFlag());
        jobs->close();
    }
    EXPECT_EQ(boxes_.Count(), 0u) << boxes_.Texts().front();
    EXPECT_EQ(db.QueryValue("SELECT quote(Stock) FROM Fluid WHERE TankNo = '1'"), "899.7");
    EXPECT_EQ(db.QueryValue("SELECT VolumeAdded || '/' || StockAfterUpdate FROM TankFillingHistory"),
              "100/899.7");
    EXPECT_EQ(Line(), "4711/1/OIL-1/100/0.5/0");
}

}  // namespace
