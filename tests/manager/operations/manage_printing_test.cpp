// The receipt set-up: where the templates are looked for and which are offered, what a
// new or edited row starts with, and the reports on an empty table.

#include "manager/operations/manage_printing.h"

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "manager/operations/receipt_templates.h"
#include "tests/fixtures/site_folder.h"
#include "tests/manager/operations/operations_fixture.h"

namespace {

using manager::CManagePrinting;
using operations_test::Click;
using operations_test::OperationsTest;
using operations_test::TextBox;

// The template folder is the start folder's parent plus "Reciept/PC/", and a trailing slash on the
// start folder makes no difference. At the root, "/manager" and "/" both give "/Reciept/PC/".
TEST(ReceiptTemplates, TheFolderIsBesideTheStartFolder) {
    EXPECT_EQ(manager::TemplateFolderOf("/opt/vantor/manager"), "/opt/vantor/Reciept/PC/");
    EXPECT_EQ(manager::TemplateFolderOf("/opt/vantor/manager/"), "/opt/vantor/Reciept/PC/");
    EXPECT_EQ(manager::TemplateFolderOf("/manager"), "/Reciept/PC/");
    EXPECT_EQ(manager::TemplateFolderOf("/"), "/Reciept/PC/");
}

// Fixture for the receipt form, with a template folder filled before every case.
class ManagePrintingTest : public OperationsTest {
protected:
    explicit ManagePrintingTest(vantor::testing::DbKind kind = vantor::testing::DbKind::Sqlite)
        : OperationsTest(kind) {}
    // Creates the template folder inside the fixture's folder, a subfolder "Sub", and four files,
    // two of which differ only in case, so the tests can check which entries the list leaves out.
    void SetUp() override {
        OperationsTest::SetUp();
        namespace fs = std::filesystem;
        folder = folder_.File("Reciept/PC/");
        fs::create_directories(folder + "Sub");
        for (const char* name : {"HubroStar.txt", "ReadMePC.txt", "readmepc.txt", "Workshop.txt"})
            std::ofstream(folder + name) << "%@01\n";
    }
    // Each row gets SphereNo '1', QAAddress '2000' and WinPrint 0, so a test sets only the id,
    // reel and template.
    void AddRow(const char* id, const char* reel, const char* receipt) {
        db_.Execute(
            "INSERT INTO ReceiptTable (PrintID, Reel, SphereNo, Receipt, QAAddress, WinPrint) "
            "VALUES (?, ?, '1', ?, '2000', 0)",
            {id, reel, receipt});
    }
    // Full path of the program folder's template folder, ending in a slash so file names can be
    // appended directly.
    std::string folder;
};

// The cases that read and write the system database run on both databases.
using ManagePrinting = manager_test::OnBothDatabases<ManagePrintingTest>;

INSTANTIATE_TEST_SUITE_P(BothDatabases, ManagePrinting, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// The list is sorted here before comparing, so the test does not depend on listing order. Entries
// are full paths. The subfolder and exactly "ReadMePC.txt" are left out, but "readmepc.txt" is
// offered, so the exclusion is case-sensitive. A folder that does not exist yields an empty list.
TEST_P(ManagePrinting, TheListOffersThePlainFilesButTheReadMe) {
    auto form = Open<CManagePrinting>();
    EXPECT_EQ(form->TemplateFolder(),
              std::filesystem::path(folder_.ProgramFolder()).string() + "/Reciept/PC/");
    std::vector<std::string> offered;
    for (int i = 0; i < form->TemplateBox().count(); ++i)
        offered.push_back(form->TemplateBox().itemText(i).toStdString());
    std::sort(offered.begin(), offered.end());
    const std::string path = form->TemplateFolder();
    EXPECT_EQ(offered, (std::vector<std::string>{path + "HubroStar.txt", path + "Workshop.txt",
                                                 path + "readmepc.txt"}));
    EXPECT_TRUE(manager::ListReceiptTemplates(path + "Missing/").empty());
}

// A site's own templates lie in the site folder, which the service reads first: the list
// offers them with the program folder's, a site template hiding the shipped one of its
// name, and a new row starts with the site's default template.
TEST_F(ManagePrintingTest, TheSiteFoldersTemplatesComeFirstAndHideTheShippedOnesOfTheirName) {
    // The site folder holds HubroStar, Own and ReadMePC. The result is the site's HubroStar and
    // Own plus the program folder's Workshop and readmepc: the program's HubroStar is hidden, and
    // the site's ReadMePC is excluded like the program's.
    support_test::ScopedSiteFolder site;
    const std::string own = site.File("Reciept/PC/");
    std::filesystem::create_directories(own);
    for (const char* name : {"HubroStar.txt", "Own.txt", "ReadMePC.txt"}) std::ofstream(own + name) << "%@01\n";
    auto form = Open<CManagePrinting>();
    std::vector<std::string> offered;
    for (int i = 0; i < form->TemplateBox().count(); ++i)
        offered.push_back(form->TemplateBox().itemText(i).toStdString());
    std::sort(offered.begin(), offered.end());
    const std::string path = form->TemplateFolder();
    EXPECT_EQ(offered, (std::vector<std::string>{own + "HubroStar.txt", own + "Own.txt",
                                                 path + "Workshop.txt", path + "readmepc.txt"}));
    Click(*form, "cmdAdd");
    EXPECT_EQ(form->TemplateBox().currentText().toStdString(), own + "HubroStar.txt");
}

// While browsing, the template box and print-type check are disabled. Add makes the id box
// read-only, since the database assigns the id (6, after the existing 5). Add also picks the
// program folder's HubroStar and leaves the print type unchecked. The stored row stays at position
// 2, after the existing row, until Refresh re-sorts by Reel, where reel 1 comes first.
TEST_P(ManagePrinting, ANewRowStartsWithTheDefaultTemplateAndStaysLastUntilRefresh) {
    AddRow("5", "2", "");
    auto form = Open<CManagePrinting>();
    EXPECT_FALSE(form->TemplateBox().isEnabled());
    EXPECT_FALSE(form->findChild<QCheckBox*>("chkPrintType")->isEnabled());
    Click(*form, "cmdAdd");
    EXPECT_TRUE(Enabled(*form, "cmdUpdate"));
    EXPECT_TRUE(form->TemplateBox().isEnabled());
    EXPECT_TRUE(TextBox(*form, 0).isReadOnly());
    EXPECT_FALSE(TextBox(*form, 1).isReadOnly());
    EXPECT_EQ(form->TemplateBox().currentText().toStdString(),
              form->TemplateFolder() + "HubroStar.txt");
    EXPECT_FALSE(form->findChild<QCheckBox*>("chkPrintType")->isChecked());
    TextBox(*form, 1).setText("1");
    TextBox(*form, 2).setText("1");
    TextBox(*form, 3).setText("2000");
    Click(*form, "cmdUpdate");
    EXPECT_EQ(Status(*form), "Done");
    EXPECT_EQ(Rows("SELECT Reel || '/' || Receipt || '/' || QAAddress || '/' || WinPrint FROM "
                   "ReceiptTable WHERE PrintID=6"),
              "1/" + form->TemplateFolder() + "HubroStar.txt/2000/0");
    EXPECT_EQ(form->Primary().AbsolutePosition(), 2);
    EXPECT_EQ(TextBox(*form, 0).text(), "6");  // the number the database gave
    Click(*form, "cmdRefresh");
    EXPECT_EQ(Status(*form), "Record: 1");  // the same row, now in Reel order
    EXPECT_EQ(TextBox(*form, 0).text(), "6");
}

// Row 1 keeps its own template on Edit, and the checked box is stored as -1. Row 2 has an empty
// template, so Edit offers the default. Cancel stores nothing and leaves the box empty again.
TEST_P(ManagePrinting, EditFillsInTheDefaultOnlyWhereTheRowHasNoTemplate) {
    AddRow("1", "1", "/elsewhere/own.txt");
    AddRow("2", "2", "");
    auto form = Open<CManagePrinting>();
    Click(*form, "cmdEdit");
    EXPECT_EQ(form->TemplateBox().currentText(), "/elsewhere/own.txt");
    // Windows printing is stored as -1.
    form->findChild<QCheckBox*>("chkPrintType")->setChecked(true);
    Click(*form, "cmdUpdate");
    EXPECT_EQ(Rows("SELECT Receipt || '/' || WinPrint FROM ReceiptTable WHERE PrintID=1"),
              "/elsewhere/own.txt/-1");
    Click(*form, "cmdNext");
    Click(*form, "cmdEdit");
    EXPECT_EQ(form->TemplateBox().currentText().toStdString(),
              form->TemplateFolder() + "HubroStar.txt");
    Click(*form, "cmdCancel");
    EXPECT_EQ(Rows("SELECT Receipt FROM ReceiptTable WHERE PrintID=2"), "");
    EXPECT_EQ(form->TemplateBox().currentText(), "");
}

// Refresh on an empty table fails with the plain report; Add then Cancel goes back to
// browsing with no row and no message.
TEST_P(ManagePrinting, AnEmptyTableReportsRefreshAndCancelsAnAddQuietly) {
    // Refresh on an empty table gives one box whose text starts with the error code and a blank
    // line. The Add and Cancel that follow add no box, show Add again, and leave the record count
    // at 0.
    auto form = Open<CManagePrinting>();
    Click(*form, "cmdRefresh");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("Error code [ 3021]\r\n\r\n", 0), 0u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "On refresh");
    Click(*form, "cmdAdd");
    Click(*form, "cmdCancel");
    EXPECT_EQ(boxes_.Count(), 1u);
    EXPECT_TRUE(Shown(*form, "cmdAdd"));
    EXPECT_EQ(form->Primary().RecordCount(), 0);
}

// OnNextModal answers the confirmation by clicking cmdOK and records the status shown while it is
// open. That confirmation is not counted in boxes_, which afterwards holds only the report that no
// row is left.
TEST_P(ManagePrinting, DeletingTheOnlyRowDeletesItThenReportsNoRowToShow) {
    AddRow("1", "1", "");
    auto form = Open<CManagePrinting>();
    std::string whileAsking;
    manager_test::OnNextModal([&](QWidget& box) {
        whileAsking = Status(*form);
        box.findChild<QPushButton*>("cmdOK")->click();
    });
    Click(*form, "cmdDelete");
    EXPECT_EQ(whileAsking, "Delete record: 1");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ReceiptTable"), "0");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "There is no current record.");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Update or delete record");
}

// Runs only on the fixture's default database. The row's template is set with an UPDATE so the
// screenshot shows a filled path.
TEST_F(ManagePrintingTest, Screenshot) {
    AddRow("1", "1", "");
    db_.Execute("UPDATE ReceiptTable SET Receipt='/opt/vantor/Reciept/PC/Workshop.txt'");
    auto form = Open<CManagePrinting>();
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*form, "manage_printing"));
}

}  // namespace
