// The receipt and reports editors against a simulated printer module behind
// the engine double: loading, saving, the built-in templates, a template
// file, the test print, view mode and the failures the user is told about.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/QA410/receipt_dlg.h"
#include "controls/QA410/reports_dlg.h"
#include "platform/fs/paths.h"
#include "platform/ui/message_box.h"
#include "tests/controls/QA410/printer_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using printer_test::Click;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::string EditText(QWidget& d, int id) {
    return d.findChild<QPlainTextEdit*>(QString("id%1").arg(id))->toPlainText().toStdString();
}

void SetEditText(QWidget& d, int id, const QString& text) {
    d.findChild<QPlainTextEdit*>(QString("id%1").arg(id))->setPlainText(text);
}

class TemplatesDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        printer_ = &engine_.Sim().AddModule("QA410", 0x2000);
    }
    std::unique_ptr<qa::CReceiptDlg> OpenReceipt(
        const qa::PrinterLibrary& library = qa::kQA410Library) {
        auto d = std::make_unique<qa::CReceiptDlg>(nullptr, library);
        d->address = 0x2000;
        d->OnInitDialog();
        d->show();
        EXPECT_EQ(EditText(*d, 204), "Wait...");
        EXPECT_TRUE(support_test::ProcessQtEventsUntil([&] { return d->LoadRan(); }));
        return d;
    }
    std::unique_ptr<qa::CReportsDlg> OpenReports(
        const qa::PrinterLibrary& library = qa::kQA410Library) {
        auto d = std::make_unique<qa::CReportsDlg>(nullptr, library);
        d->address = 0x2000;
        d->OnInitDialog();
        d->show();
        EXPECT_EQ(EditText(*d, 219), "Wait...");
        EXPECT_TRUE(support_test::ProcessQtEventsUntil([&] { return d->LoadRan(); }));
        return d;
    }

    testing_support::TempRunDir run_;
    printer_test::CIniFolder ini_;
    platform::MessageBoxRecorder boxes_;
    fake::EngineDouble engine_;
    sim::CSimModule* printer_ = nullptr;
};

// ---- the receipt editor ------------------------------------------------------------------

TEST_F(TemplatesDlgTest, TheReceiptIsShownAsTextAndSavedInTheModulesForm) {
    printer_->WriteMemory(0xFC00, B("No: \xFF\x01\nTot\x84l \xFF\x00x"));
    auto d = OpenReceipt();
    EXPECT_EQ(d->windowTitle(), "Receipt for QA41x with address 2000.");
    EXPECT_EQ(EditText(*d, 204), "No: @01\nTot\u00e4l ");
    SetEditText(*d, 204, QString::fromUtf8("Tank @06 \u00d6l\n@1b@99Date"));
    Click(*d, "id1");
    EXPECT_FALSE(d->isVisible());
    const Bytes saved = printer_->ReadMemory(0xFC00, 1024);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 19), B("Tank \xFF\x06 \x99l\n\xFF\x1B\xFF\x99"
                                                          "Date"));
    EXPECT_EQ(Bytes(saved.begin() + 19, saved.end()), Bytes(1024 - 19, 0));
    // Loaded again, the same text (in its own case of digits).
    auto again = OpenReceipt();
    EXPECT_EQ(EditText(*again, 204), "Tank @06 \u00d6l\n@1B@99Date");
}

TEST_F(TemplatesDlgTest, ALoadThatFailsKeepsWaitAndNothingIsWrittenOverIt) {
    printer_->WriteMemory(0xFC00, B("KEEP"));
    printer_->SetSilent(true);
    auto d = OpenReceipt();
    EXPECT_EQ(EditText(*d, 204), "Wait...");
    printer_->SetSilent(false);
    Click(*d, "id1");
    EXPECT_EQ(printer_->ReadMemory(0xFC00, 5), B(std::string("KEEP\0", 5)));
    EXPECT_TRUE(boxes_.Texts().empty());
    engine_.SetUnreachable(true);
    auto offline = OpenReceipt();
    EXPECT_EQ(EditText(*offline, 204), "Server Error");
    // What the user types is saved; without an engine that is told.
    SetEditText(*offline, 204, "typed");
    offline->findChild<QPlainTextEdit*>("id204")->document()->setModified(true);
    Click(*offline, "id1");
    EXPECT_EQ(boxes_.Texts(), Strings{"Server Error"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
}

TEST_F(TemplatesDlgTest, BuiltInTemplatesAreShownAndNotWritten) {
    auto d = OpenReceipt();
    Click(*d, "id215");
    EXPECT_EQ(EditText(*d, 204),
              "\x0E\x1B-1Dispense Receipt\x1B-0\x14\n\nTransNo: @01\n"
              "Date:    @10-@12-@13 @14:@15:@16\nEmpNo:   @03\nName:    @04\nReel:    @05\n"
              "Tank: @06  Fluid: @21\nJobNo:      @07\nReqVolume: @08\n\n"
              "\x0E\x1B-1Volume: @09\x1B-0\x14\n\n@0B\n\x1B"
              "a\x05\n");
    EXPECT_TRUE(support_test::SaveScreenshot(*d, printer_test::ScreenshotFolder(),
                                             "control_qa410_receipt"));
    Click(*d, "id216");
    EXPECT_EQ(EditText(*d, 204).substr(0, 56),
              "=========== Dispense receipt ==========\nTrNo: @01 (@07)\n");
    EXPECT_EQ(printer_->ReadMemory(0xFC00, 4), Bytes(4, 0));
}

TEST_F(TemplatesDlgTest, ATemplateFileIsReadInTheModulesForm) {
    support_test::TempDir dir;
    const std::string file = dir.File("short.rec");
    std::ofstream(file, std::ios::binary) << "Sum: \xFF\x09\r\nM\x94nster\r\n";
    std::string asked;
    auto d = OpenReceipt();
    d->chooseFile = [&](QWidget*, const std::string& folder) {
        asked = folder;
        return file;
    };
    Click(*d, "id217");
    EXPECT_EQ(asked, platform::ExecutableDir());
    EXPECT_EQ(EditText(*d, 204), "Sum: @09\nM\u00f6nster\n");
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    EXPECT_EQ(std::string(cwd) + "/", platform::ExecutableDir());
    // A file that cannot be read is told and changes nothing.
    d->chooseFile = [&](QWidget*, const std::string&) { return dir.File("missing.rec"); };
    Click(*d, "id217");
    EXPECT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(EditText(*d, 204), "Sum: @09\nM\u00f6nster\n");
}

TEST_F(TemplatesDlgTest, ATestPrintSendsTheFieldCodesAsWritten) {
    auto d = OpenReceipt();
    SetEditText(*d, 204, "No: @01\nA long line of text to print\n");  // 37 bytes: 3 pieces
    Click(*d, "id218");
    EXPECT_EQ(boxes_.Texts(), Strings{"Test print have been sent!"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "INFO");
    EXPECT_EQ(printer_->Receipts(), Strings{"No: _01\nA long line of text to print\n"});
    std::vector<sim::HeardRequest> pieces;
    for (const auto& r : printer_->Requests())
        if (r.selector == 0x0802 && r.command == 0x1E) pieces.push_back(r);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[2].payload,
              (Bytes{'r', 'i', 'n', 't', '\n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A printer that does not take a piece, and no engine at all.
    sim::RequestDrop drop(1);
    drop.selector = 0x0802;
    drop.command = 0x1E;
    drop.skip = 1;
    printer_->DropRequests(drop);
    boxes_.Clear();
    Click(*d, "id218");
    engine_.SetUnreachable(true);
    Click(*d, "id218");
    EXPECT_EQ(boxes_.Texts(), (Strings{"Server Error", "Server Error"}));
}

TEST_F(TemplatesDlgTest, ViewModeShowsTheReceiptButChangesNothing) {
    printer_->WriteMemory(0xFC00, B("Receipt"));
    ini_.SetPassword("Secret");
    support_test::WhenModal([](QWidget& login) { QTest::keyClick(&login, Qt::Key_Escape); });
    auto d = OpenReceipt();
    EXPECT_EQ(EditText(*d, 204), "Receipt");
    EXPECT_FALSE(d->findChild<QPlainTextEdit*>("id204")->isEnabled());
    for (const char* id : {"id1", "id215", "id216", "id217", "id218", "id219"})
        EXPECT_FALSE(d->findChild<QPushButton*>(id)->isEnabled()) << id;
    EXPECT_TRUE(d->findChild<QPushButton*>("id2")->isEnabled());
}

TEST_F(TemplatesDlgTest, ATextTheModuleCannotStoreIsRefusedBeforeAnythingIsWritten) {
    printer_->WriteMemory(0xFC00, B("KEEP"));
    auto d = OpenReceipt();
    SetEditText(*d, 204, QString::fromUtf8("\u20ac is fine, \u0416 is not"));
    Click(*d, "id1");
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(printer_->ReadMemory(0xFC00, 4), B("KEEP"));
    Click(*d, "id218");
    EXPECT_TRUE(printer_->Receipts().empty());
}

// ---- the reports editor ------------------------------------------------------------------

TEST_F(TemplatesDlgTest, ReportFieldsAreLoadedFromTheirPlacesAndSavedThere) {
    Bytes block(1024, 0);
    auto put = [&](size_t at, const std::string& s) {
        std::copy(s.begin(), s.end(), block.begin() + at);
    };
    const std::string head("Head \xFF\x00 \xFF\x99\n", 11);
    put(0, head);
    put(128, "Foot");
    put(192, "Job \xFF\x07");
    put(320, "unused");
    put(768, std::string(256, 'T'));  // a full field without its zero
    printer_->WriteMemory(0xF800, block);
    auto d = OpenReports();
    EXPECT_EQ(d->windowTitle(), "Reports for QA41x with address 2000.");
    EXPECT_EQ(EditText(*d, 219), "Head @00 @99\n");
    EXPECT_EQ(EditText(*d, 220), "Foot");
    EXPECT_EQ(EditText(*d, 221), "Job @07");
    EXPECT_EQ(EditText(*d, 225), std::string(256, 'T'));
    SetEditText(*d, 220, QString(100, 'F'));  // the foot stops before the job number subheader
    SetEditText(*d, 222, QString(40, 'E'));   // 31 characters and a zero
    SetEditText(*d, 225, QString(300, 'L'));  // 255 characters, cut again to its field
    Click(*d, "id1");
    EXPECT_FALSE(d->isVisible());
    const Bytes saved = printer_->ReadMemory(0xF800, 1024);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 12), head + '\0');
    EXPECT_EQ(std::string(saved.begin() + 128, saved.begin() + 192), std::string(63, 'F') + '\0');
    EXPECT_EQ(std::string(saved.begin() + 192, saved.begin() + 224),
              std::string("Job \xFF\x07") + std::string(26, '\0'));
    EXPECT_EQ(std::string(saved.begin() + 224, saved.begin() + 256), std::string(31, 'E') + '\0');
    EXPECT_EQ(Bytes(saved.begin() + 320, saved.begin() + 512), Bytes(192, 0));
    EXPECT_EQ(std::string(saved.begin() + 768, saved.end()), std::string(255, 'L') + '\0');
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(TemplatesDlgTest, DefaultsAreShownAndTheLibrarysTransactionLineIsItsOwn) {
    auto d = OpenReports(qa::kQA310Library);
    EXPECT_EQ(d->windowTitle(), "Reports for QA31x with address 2000.");
    Click(*d, "id215");
    EXPECT_EQ(EditText(*d, 225),
              "Transno:@01 Date:@10-@12-@13 @14:@15:@16\n"
              "EmpNo:@03 Reel:@05 Vol:@09 Open:@08 Jobno:@07 Tank:@06\n");
    EXPECT_EQ(EditText(*d, 220),
              "@99\n1=@81\n2=@82\n@99\n\x1B"
              "a\x05\n");
    EXPECT_EQ(printer_->ReadMemory(0xF800, 4), Bytes(4, 0));
    EXPECT_TRUE(support_test::SaveScreenshot(*d, printer_test::ScreenshotFolder(),
                                             "control_qa410_reports"));
}

TEST_F(TemplatesDlgTest, TheReportsEditorWithoutEngineKeepsTheUserInformed) {
    engine_.SetUnreachable(true);
    auto d = OpenReports();
    EXPECT_EQ(EditText(*d, 219), "Wait...");  // nothing more happens
    EXPECT_TRUE(boxes_.Texts().empty());
    Click(*d, "id215");
    Click(*d, "id1");
    EXPECT_EQ(boxes_.Texts(), Strings{"ServerError"});
    EXPECT_FALSE(d->isVisible());
    // A failed read is told too, and a save then writes nothing the user did not give.
    engine_.SetUnreachable(false);
    printer_->SetSilent(true);
    boxes_.Clear();
    auto failed = OpenReports();
    EXPECT_EQ(boxes_.Texts(), Strings{"Server Error"});
    printer_->SetSilent(false);
    printer_->WriteMemory(0xF800, B("KEEP"));
    Click(*failed, "id1");
    EXPECT_EQ(printer_->ReadMemory(0xF800, 4), B("KEEP"));
}

TEST_F(TemplatesDlgTest, TheReceiptEditorOpensTheReportsEditor) {
    auto d = OpenReceipt();
    std::string caption;
    support_test::WhenModal([&](QWidget& reports) {
        caption = reports.windowTitle().toStdString();
        Click(reports, "id2");
    });
    Click(*d, "id219");
    EXPECT_EQ(caption, "Reports for QA41x with address 2000.");
}

}  // namespace
