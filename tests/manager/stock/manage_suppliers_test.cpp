// The supplier form: add, duplicates, renames, an empty or quoted id, delete.

#include "manager/stock/manage_suppliers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "tests/manager/stock/stock_test_support.h"

namespace {

using manager::CManageSuppliers;

// The default kind is SQLite, so the TEST_F case below runs only on SQLite, while the TEST_P cases
// get their kind through OnBothDatabases.
class ManagerSuppliersTest : public manager_test::StockTest {
protected:
    explicit ManagerSuppliersTest(vantor::testing::DbKind kind = vantor::testing::DbKind::Sqlite)
        : manager_test::StockTest(kind) {}
    // Delete-on-close is switched off because the returned unique_ptr owns the form; if Qt also
    // deleted it on close, it would be deleted twice.
    std::unique_ptr<CManageSuppliers> Open() {
        auto form = std::make_unique<CManageSuppliers>(context_);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_TRUE(form->IsLoaded());
        form->show();
        return form;
    }
    // Add (or Edit), the id in the key box, the name in its box, Update.
    static void Store(CManageSuppliers& form, const char* command, const char* id,
                      const char* name) {
        // The command comes first because it puts the form into add or edit mode, and only then
        // are the key and name typed in and stored by Update.
        form.Button(command)->click();
        // setEditText types into the editable key box without choosing a list entry.
        form.KeyBox()->setEditText(id);
        form.Field(1)->setText(name);
        form.Button("cmdUpdate")->click();
    }
    // The items are read in box order, so comparing against a vector also checks that the ids are
    // sorted.
    static std::vector<std::string> Keys(const CManageSuppliers& form) {
        std::vector<std::string> keys;
        for (int i = 0; i < form.KeyBox()->count(); ++i)
            keys.push_back(form.KeyBox()->itemText(i).toStdString());
        return keys;
    }
    // Each row reads 'id'=name. The quotes make an empty id visible as '', COALESCE turns a NULL
    // name into empty text, and rowid order is insertion order, as the expected strings joined by
    // ';' show.
    std::string Suppliers() {
        return Rows(
            "SELECT '''' || SupplierID || '''=' || COALESCE(SupplierName, '') FROM Suppliers "
            "ORDER BY rowid");
    }
};

// The cases that read and write the system database run on both databases.
using ManagerSuppliers = manager_test::OnBothDatabases<ManagerSuppliersTest>;

INSTANTIATE_TEST_SUITE_P(BothDatabases, ManagerSuppliers, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// MID is seeded first, so the added ACME has to appear before it in the sorted key list.
TEST_P(ManagerSuppliers, AddedAndDuplicatedIdsAreStoredAndFoundInTheirSortedPlace) {
    db_.Execute("INSERT INTO Suppliers (SupplierID, SupplierName) VALUES ('MID', 'Middle')");
    auto form = Open();
    EXPECT_EQ(form->windowTitle().toStdString(), Text(2500));
    Store(*form, "cmdAdd", "ACME", "Acme Oils");
    EXPECT_EQ(Status(*form), "Done");
    EXPECT_EQ(form->KeyBox()->currentText(), "ACME");
    EXPECT_EQ(form->Field(1)->text(), "Acme Oils");
    EXPECT_EQ(Keys(*form), (std::vector<std::string>{"ACME", "MID"}));
    // After Update the name box is locked again.
    EXPECT_TRUE(form->Field(1)->isReadOnly());

    // The table has no unique key: a second ACME is stored.
    Store(*form, "cmdAdd", "ACME", "Acme again");
    // Both ACME rows follow the seeded MID in insertion order.
    EXPECT_EQ(Suppliers(), "'MID'=Middle;'ACME'=Acme Oils;'ACME'=Acme again");
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_P(ManagerSuppliers, ARenameKeepsTheTanksIdAndAnEmptyIdIsStoredButNotListed) {
    db_.Execute("INSERT INTO Suppliers (SupplierID, SupplierName) VALUES ('OLD', 'Old name')");
    db_.Execute("INSERT INTO Fluid (TankNo, SupplierID) VALUES ('1', 'OLD')");
    auto form = Open();
    Store(*form, "cmdEdit", "NEW", "New name");
    EXPECT_EQ(Suppliers(), "'NEW'=New name");
    // Renaming the supplier does not carry over to Fluid, so the tank still points at OLD.
    EXPECT_EQ(db_.QueryValue("SELECT SupplierID FROM Fluid"), "OLD");
    EXPECT_EQ(form->KeyBox()->currentText(), "NEW");

    // Typing in a box enables Update while the key box is empty.
    form->Button("cmdAdd")->click();
    // After Add the key box is empty and Update starts disabled; typing in the name box is what
    // enables it.
    EXPECT_FALSE(form->Button("cmdUpdate")->isEnabled());
    form->Field(1)->setText("No id");
    EXPECT_TRUE(form->Button("cmdUpdate")->isEnabled());
    form->Button("cmdUpdate")->click();
    // The new id is stored as empty text, not NULL, because the quoted form shows '' rather than
    // dropping the row.
    EXPECT_EQ(Suppliers(), "'NEW'=New name;''=No id");
    // An empty id is left out of the key list, yet the form still shows the stored row.
    EXPECT_EQ(Keys(*form), std::vector<std::string>{"NEW"});
    EXPECT_EQ(form->Field(1)->text(), "No id");  // found all the same
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_P(ManagerSuppliers, AnIdWithAQuoteIsStoredAndFound) {
    db_.Execute("INSERT INTO Suppliers (SupplierID) VALUES ('A')");
    auto form = Open();
    // Both the id and the name contain a quote, and both must survive the insert and the lookup.
    Store(*form, "cmdAdd", "O'Brien", "O'Brien & Sons");
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_EQ(Status(*form), "Done");
    EXPECT_FALSE(form->EditFlag() || form->AddNewFlag());
    EXPECT_EQ(form->KeyBox()->currentText(), "O'Brien");
    EXPECT_EQ(form->Field(1)->text(), "O'Brien & Sons");
    // Picking it from the list finds it too.
    form->Button("cmdFirst")->click();
    form->KeyBox()->setCurrentIndex(form->KeyBox()->findText("O'Brien"));
    // setCurrentIndex does not emit activated, so the signal a user's choice sends is emitted by
    // hand.
    emit form->KeyBox()->activated(form->KeyBox()->currentIndex());
    EXPECT_EQ(form->Field(1)->text(), "O'Brien & Sons");
}

TEST_P(ManagerSuppliers, DeletingTheOnlySupplierDeletesItThenReportsNoRow) {
    db_.Execute("INSERT INTO Suppliers (SupplierID) VALUES ('ONLY')");
    auto form = Open();
    // The handler is registered before the click because the confirmation is modal and blocks
    // until the handler presses OK.
    manager_test::OnNextModal([](QWidget& box) { box.findChild<QPushButton*>("cmdOK")->click(); });
    form->Button("cmdDelete")->click();
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM Suppliers"), "0");
    // After the delete, exactly one box is shown, with text 702 and caption 703.
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, Text(702));
    EXPECT_EQ(boxes_.Boxes()[0].caption, Text(703));
}

TEST_P(ManagerSuppliers, MovesWriteTheirStatusFirstAndReportWithTheFormsTitles) {
    auto form = Open();
    // On an empty table, Previous raises no box, but Last writes its status and then raises one
    // box captioned with its own move title.
    form->Button("cmdPrevious")->click();  // nothing to move over: no report
    form->Button("cmdLast")->click();
    EXPECT_EQ(Status(*form), "Move to last record");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "On move to last");
}

TEST_F(ManagerSuppliersTest, Screenshot) {
    db_.Execute(
        "INSERT INTO Suppliers VALUES ('ACME', 'Acme Oils Ltd', 'Harbour Road 4', '4021', "
        "'Portby', 'Eva Lund', '+46 31 555 0123', 'orders@acme.example')");
    auto form = Open();
    form->resize(480, 360);
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*form, "manage_suppliers"));
}

}  // namespace
