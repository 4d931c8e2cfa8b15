// The tank form on a real database: the tank-type rule and the button sets, the scaled
// values and the field-change rules, the stock change stored with its history row in one
// transaction, the status reset, the help, delete, and numbers stored as numbers.

#include "manager/stock/manage_fluids.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <optional>
#include <string_view>

#include "manager/stock/frm_edit_stock_volume.h"
#include "tests/manager/stock/stock_test_support.h"

namespace {

using manager::CManageFluids;

// The tank form over a database that each test fills with AddTank. Open creates and shows the
// form, and the helpers read its widgets and the stored rows.
class ManagerTankForm : public manager_test::StockTest {
protected:
    ManagerTankForm() = default;
    // The database kind passed here selects the database the fixture works on. The default
    // constructor serves the TEST_F cases.
    explicit ManagerTankForm(vantor::testing::DbKind kind) : manager_test::FormTest(kind) {}
    // Tank 1: scale 2, max 1000, reorder 200, min 100, stock 500, type "000".
    void AddTank(const std::string& tankNo = "1", const char* scale = "2",
                 const char* type = "000") {
        // The scale and type are bound as parameters, and a null scale binds SQL NULL so TankScale
        // has no value. NumericUpdate is stored as -1, which the form shows as a checked box.
        db_.Execute(
            "INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, SupplierID, Min, Reorder, Max, "
            "Stock, TankUnit, TankScale, DispenseUnit, TankType, NumericUpdate, VTRAddress, "
            "VTRPort, SolenoidDelay, MessageFlag) VALUES (?, 'Engine oil', 'EO-1', 'ACME', 100, "
            "200, 1000, 500, 'l', ?, 'l', ?, -1, '8001', '1', 5, 'REORDER')",
            {tankNo, scale ? platform::odbc::Param(scale) : platform::odbc::Param::Null(), type});
    }
    // WA_DeleteOnClose is turned off so that closing the form does not delete it under the
    // unique_ptr that owns it. The form is shown so that visibility checks mean something.
    std::unique_ptr<CManageFluids> Open() {
        auto form = std::make_unique<CManageFluids>(context_);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_TRUE(form->IsLoaded());
        form->show();
        return form;
    }
    // isVisibleTo checks visibility up to the form itself, so a widget counts as shown whatever
    // the form's own screen state. It takes a non-const pointer, hence the const_cast.
    static bool Shown(const CManageFluids& form, QWidget* widget) {
        return widget->isVisibleTo(const_cast<CManageFluids*>(&form));
    }
    static bool Shown(const CManageFluids& form, const char* button) {
        return Shown(form, form.Button(button));
    }
    // The answer is arranged for the next modal box, so Confirm must be called before the click
    // that opens it.
    static void Confirm(bool yes) {
        manager_test::OnNextModal([yes](QWidget& box) {
            box.findChild<QPushButton*>(yes ? "cmdOK" : "cmdCancel")->click();
        });
    }
    // Edit Stock, a typed change, OK.
    static void ChangeStock(CManageFluids& form, const char* change) {
        form.EditStockButton()->click();
        ASSERT_NE(form.StockWindow(), nullptr);
        QTest::keyClicks(form.StockWindow()->Field(2), change);
        form.StockWindow()->findChild<QPushButton*>("cmdOK")->click();
    }
    // "count:" and the rows in the order they were written, "/" between their values.
    std::string History() {
        std::string rows = Rows(
            "SELECT TankNo, VolumeAdded, VolumeRemoved, StockAfterUpdate FROM TankFillingHistory "
            "ORDER BY rowid");
        std::replace(rows.begin(), rows.end(), '|', '/');
        return Rows("SELECT COUNT(*) FROM TankFillingHistory") + ":" + rows;
    }
    // The stored value as SQLite's quote() gives it: a text in quotes, a number bare. The
    // server's columns have their schema's types, so there a text column is quoted.
    std::string Stored(const char* column, const std::string& tankNo = "1") {
        if (kind_ == vantor::testing::DbKind::Sqlite)
            return db_.QueryValue(
                std::string("SELECT quote(") + column + ") FROM Fluid WHERE TankNo = ?", {tankNo});
        const std::optional<platform::odbc::Row> row = db_.QueryFirstRow(
            std::string("SELECT ") + column + " FROM Fluid WHERE TankNo = ?", {tankNo});
        if (!row) return "";
        if (row->IsNullAt(0)) return "NULL";
        const std::string_view name = column;
        const bool number = name == "Stock" || name == "Min" || name == "Reorder" ||
                            name == "Max" || name == "TankScale" || name == "SolenoidDelay" ||
                            name == "NumericUpdate";
        return number ? row->GetAt(0) : "'" + row->GetAt(0) + "'";
    }
};

// The cases that write the tank table run on both databases, the user's path through the
// form: its stock changes with their history rows and its conflict rows.
class ManagerTankFormOnBothDatabases
    : public ManagerTankForm,
      public ::testing::WithParamInterface<vantor::testing::DbKind> {
protected:
    // GetParam is available in the constructor, so each instance opens on the database its
    // parameter names.
    ManagerTankFormOnBothDatabases() : ManagerTankForm(GetParam()) {}
    // The result is the stock and the history count joined by a space, for example "480 0".
    std::string StockAndHistory() {
        return db_.QueryValue("SELECT Stock FROM Fluid WHERE TankNo = '1'") + " " +
               db_.QueryValue("SELECT COUNT(*) FROM TankFillingHistory");
    }
};

// Every TEST_P of this fixture runs once per database kind, named after the kind.
INSTANTIATE_TEST_SUITE_P(BothDatabases, ManagerTankFormOnBothDatabases,
                         vantor::testing::kBothDatabases, vantor::testing::DbKindName());

// Worked: a Max of 1000 at scale 2 shows as 1000,00 with Scaled(4) at 2000,00, and the stock of
// 500 gives Scaled(7) at 1000,00. Of the three supplier ids the empty one is left out, and ACME is
// listed first although ZETA was inserted before it.
TEST_F(ManagerTankForm, BrowsingShowsTheTankAndKeepsItsCommandsOutOfReach) {
    db_.Execute("INSERT INTO Suppliers (SupplierID) VALUES ('ZETA'), (''), ('ACME')");
    AddTank();
    auto form = Open();
    EXPECT_EQ(form->Field(0)->text(), "Engine oil");
    EXPECT_EQ(form->Field(4)->text(), "1000,00");
    EXPECT_EQ(form->Field(15)->text(), "2,000");
    EXPECT_EQ(form->SupplierBox()->currentText(), "ACME");
    EXPECT_EQ(form->SupplierBox()->count(), 2);  // the empty id is not listed
    EXPECT_EQ(form->SupplierBox()->itemText(0), "ACME");
    EXPECT_TRUE(form->NumericUpdateBox()->isChecked());
    EXPECT_EQ(form->Scaled(4)->text(), "2000,00");
    EXPECT_EQ(form->Scaled(7)->text(), "1000,00");
    EXPECT_EQ(form->Field(13)->text(), "0");
    EXPECT_FALSE(Shown(*form, form->Field(13)));
    EXPECT_EQ(form->windowTitle().toStdString(), Text(2200));

    // While browsing, Edit Stock is hidden and disabled, and the supplier and NumericUpdate boxes
    // are disabled. Stock stays enabled but read-only.
    EXPECT_FALSE(Shown(*form, form->EditStockButton()));
    EXPECT_FALSE(form->EditStockButton()->isEnabled());
    for (const char* disabled : {"cmdRecipientTable", "cmdResetMessageStatus"})
        EXPECT_FALSE(form->findChild<QPushButton*>(disabled)->isEnabled()) << disabled;
    EXPECT_FALSE(form->NumericUpdateBox()->isEnabled());
    EXPECT_FALSE(form->SupplierBox()->isEnabled());
    EXPECT_TRUE(form->Field(7)->isEnabled());
    EXPECT_TRUE(form->Field(7)->isReadOnly());
    EXPECT_FALSE(Shown(*form, "cmdUpdate"));
    EXPECT_TRUE(Shown(*form, "cmdEdit"));

    // Edit unlocks the boxes but Stock and the messaging status.
    form->Button("cmdEdit")->click();
    EXPECT_EQ(Status(*form), "Edit record");
    for (int i : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 15, 19})
        EXPECT_FALSE(form->Field(i)->isReadOnly()) << i;
    EXPECT_TRUE(form->Field(7)->isReadOnly());
    EXPECT_TRUE(form->Field(12)->isReadOnly());
    EXPECT_TRUE(form->SupplierBox()->isEnabled());
    EXPECT_TRUE(Shown(*form, "cmdUpdate"));
    EXPECT_TRUE(form->Button("cmdUpdate")->isEnabled());  // never disabled here
    EXPECT_FALSE(form->Button("cmdNext")->isEnabled());
    EXPECT_TRUE(form->findChild<QPushButton*>("cmdRecipientTable")->isEnabled());

    // Cancel: browsing again, Stock enabled but locked.
    form->Button("cmdCancel")->click();
    EXPECT_EQ(Status(*form), "Record: 1");  // "Cancel changes", then back to the row
    EXPECT_TRUE(form->Field(7)->isEnabled());
    EXPECT_TRUE(form->Field(7)->isReadOnly());
    EXPECT_FALSE(form->NumericUpdateBox()->isEnabled());
    EXPECT_FALSE(Shown(*form, form->EditStockButton()));
    EXPECT_EQ(boxes_.Count(), 0u);
}

// One tank type typed into Field 8, and whether the test expects it to mark the tank. For example
// "000" is unmarked and "001" is marked.
struct TypeCase {
    const char* type;
    bool marked;
};

class ManagerTankFormTypes : public ManagerTankForm,
                             public ::testing::WithParamInterface<std::tuple<TypeCase, bool>> {};

// Combine runs each of the eight types both in Edit and in Add. While editing, an unmarked type
// turns the NumericUpdate box back on and checks it again after it was cleared. A marked type
// leaves it unchecked and disables it, together with Stock and Edit Stock.
TEST_P(ManagerTankFormTypes, ATypedTankTypeSetsTheStockControlsOnlyWhileEditing) {
    const auto& [c, adding] = GetParam();
    AddTank("1", "2", "1");  // a waste tank, not marked, whose type each case changes
    auto form = Open();
    form->Button(adding ? "cmdAdd" : "cmdEdit")->click();
    form->NumericUpdateBox()->setChecked(false);
    form->Field(8)->setText(c.type);
    // While adding a typed type changes nothing: the new row's empty type is not marked.
    const bool marked = !adding && c.marked;
    EXPECT_EQ(form->Field(7)->isEnabled(), !marked);
    EXPECT_EQ(Shown(*form, form->EditStockButton()), !marked);
    EXPECT_EQ(form->EditStockButton()->isEnabled(), !marked);
    EXPECT_EQ(form->NumericUpdateBox()->isEnabled(), !marked);
    EXPECT_EQ(form->NumericUpdateBox()->isChecked(), !adding && !marked);
    EXPECT_EQ(boxes_.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ManagerTankFormTypes,
    ::testing::Combine(::testing::Values(TypeCase{"", false}, TypeCase{"0", false},
                                         TypeCase{"00", false}, TypeCase{"000", false},
                                         TypeCase{"001", true}, TypeCase{"011", true},
                                         TypeCase{"111", true}, TypeCase{"0011", true}),
                       ::testing::Bool()),
    [](const auto& info) {
        // Test names allow only letters, digits and underscores, so the empty type is named
        // "Empty" and the others get a "T" prefix, for example "T001Editing".
        const std::string type = std::get<0>(info.param).type;
        return (type.empty() ? std::string("Empty") : "T" + type) +
               (std::get<1>(info.param) ? "Adding" : "Editing");
    });

// A tank stored with the marked type 101 opens for editing with its stock controls out of reach.
// Unlike a typed type, it keeps the stored checked NumericUpdate.
TEST_F(ManagerTankForm, EditingAMarkedTankKeepsItsStockOutOfReach) {
    AddTank("1", "2", "101");
    auto form = Open();
    form->Button("cmdEdit")->click();
    EXPECT_FALSE(form->Field(7)->isEnabled());
    EXPECT_FALSE(Shown(*form, form->EditStockButton()));
    EXPECT_FALSE(form->NumericUpdateBox()->isEnabled());
    EXPECT_TRUE(form->NumericUpdateBox()->isChecked());  // it keeps its value
    // Back to an unmarked type: the stock can be changed again.
    form->Field(8)->setText("100");
    EXPECT_TRUE(Shown(*form, form->EditStockButton()));
    EXPECT_TRUE(form->NumericUpdateBox()->isEnabled());
}

// One typing case: the stored scale, Add or Edit, the box typed into, what is typed, the four
// scaled labels expected afterwards, and the caption of the report, if any.
struct ScaledCase {
    const char* name;
    const char* scale;  // stored; nullptr for none
    bool adding;
    int box;
    const char* typed;
    std::array<const char*, 4> labels;  // Scaled(4) to Scaled(7) after typing
    const char* reportTitle;            // nullptr: no report
};

class ManagerTankFormScaled : public ManagerTankForm,
                              public ::testing::WithParamInterface<ScaledCase> {};

// Typing goes through setText, so the form reacts to the text change, not to key events.
TEST_P(ManagerTankFormScaled, TypingInAVolumeOrTheScale) {
    const ScaledCase& c = GetParam();
    AddTank("1", c.scale);
    auto form = Open();
    form->Button(c.adding ? "cmdAdd" : "cmdEdit")->click();
    form->Field(c.box)->setText(c.typed);
    for (int i = 4; i <= 7; ++i)
        EXPECT_EQ(form->Scaled(i)->text().toStdString(), c.labels[static_cast<size_t>(i - 4)])
            << "Scaled" << i;
    if (c.reportTitle) {
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].caption, c.reportTitle);
        EXPECT_EQ(boxes_.Boxes()[0].text, "Error code [ 13]\r\n\r\nType mismatch");
        EXPECT_TRUE(form->EditFlag());  // the edit goes on
    } else {
        EXPECT_EQ(boxes_.Count(), 0u);
    }
}

// Worked, with max 1000, reorder 200, min 100 and stock 500. At scale 2 a Max of 10,5 gives 21,00
// and the rest 400,00/200,00/1000,00. A scale of 0,5 gives 500,00/100,00/50,00/250,00. An emptied
// Min is reported and the labels are kept. With no scale the designer texts stay and a typed
// volume is reported. While adding, nothing changes.
INSTANTIATE_TEST_SUITE_P(Cases, ManagerTankFormScaled,
                         ::testing::Values(ScaledCase{"ScaleTimesMax",
                                                      "2",
                                                      false,
                                                      4,
                                                      "10,5",
                                                      {"21,00", "400,00", "200,00", "1000,00"},
                                                      nullptr},
                                           ScaledCase{"NewScaleUpdatesAll",
                                                      "2",
                                                      false,
                                                      15,
                                                      "0,5",
                                                      {"500,00", "100,00", "50,00", "250,00"},
                                                      nullptr},
                                           ScaledCase{"EmptiedMin",
                                                      "2",
                                                      false,
                                                      6,
                                                      "",
                                                      {"2000,00", "400,00", "200,00", "1000,00"},
                                                      "On text field change"},
                                           ScaledCase{"EmptyScaleFailsATypedVolume",
                                                      nullptr,
                                                      false,
                                                      5,
                                                      "300",
                                                      {"Scaled max", "Scaled reorder",
                                                       "Scaled stop", "Scaled stop"},
                                                      "On text field change"},
                                           ScaledCase{"TypingWhileAddingChangesNothing",
                                                      "2",
                                                      true,
                                                      4,
                                                      "10",
                                                      {"2000,00", "400,00", "200,00", "1000,00"},
                                                      nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tank 2 has no scale, so moving to it and Refresh keep tank 1's labels and report nothing.
TEST_F(ManagerTankForm, AnEmptyScaleKeepsTheLabelsAndAVolumeThatIsNoNumberIsReported) {
    AddTank("1", "2");
    AddTank("2", nullptr);
    // Tank 3 is inserted bare, with only its number, a scale of 1 and no maximum.
    db_.Execute("INSERT INTO Fluid (TankNo, TankScale, Max) VALUES ('3', 1, NULL)");
    auto form = Open();
    form->Button("cmdNext")->click();
    EXPECT_EQ(form->Scaled(4)->text(), "2000,00");  // kept from tank 1
    EXPECT_EQ(Status(*form), "Record: 2");
    form->Button("cmdRefresh")->click();
    EXPECT_EQ(form->Scaled(4)->text(), "2000,00");
    EXPECT_EQ(boxes_.Count(), 0u);
    // Tank 3 has a scale but no maximum: its navigation reports the conversion.
    form->Button("cmdNext")->click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "On move to next");
    EXPECT_EQ(Status(*form), "Record: 3");
}

// Worked: 500 plus 100 gives 600, Field 14 holds the pending 100 added and Field 13 the 0 removed,
// and Scaled(7) becomes 1200,00. Update writes one history row. Its date is checked for
// "YYYY-MM-DD HH:MM:SS" by length and the separators at positions 4, 10 and 13.
TEST_P(ManagerTankFormOnBothDatabases, AStockChangeIsStoredWithExactlyOneHistoryRow) {
    AddTank();
    AddTank("2");
    auto form = Open();
    form->Button("cmdEdit")->click();
    ChangeStock(*form, "100");
    EXPECT_EQ(form->Field(7)->text(), "600");
    EXPECT_EQ(form->Field(14)->text(), "100");
    EXPECT_EQ(form->Field(13)->text(), "0");
    EXPECT_FALSE(Shown(*form, form->EditStockButton()));  // one change per edit
    EXPECT_FALSE(form->Field(8)->isReadOnly());
    EXPECT_EQ(form->Scaled(7)->text(), "1200,00");
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(Status(*form), "Done");
    EXPECT_EQ(History(), "1:1/100/0/600");
    EXPECT_EQ(Stored("Stock"), "600");
    const std::string date = db_.QueryValue("SELECT Date FROM TankFillingHistory");
    EXPECT_EQ(date.size(), 19u);
    EXPECT_EQ(date.substr(4, 1) + date.substr(10, 1) + date.substr(13, 1), "- :");
    // The pending change is cleared after Update, which is why the later Updates below write no
    // history row.
    EXPECT_EQ(form->Field(14)->text(), "0");

    // Another Update of this tank or another writes none.
    form->Button("cmdEdit")->click();
    form->Field(0)->setText("Engine oil 5W-30");
    form->Button("cmdUpdate")->click();
    // Next moved the form to tank 2, so this removal applies there: 500 minus 50,5 gives 449.5,
    // stored as a VolumeRemoved of -50.5.
    form->Button("cmdNext")->click();
    form->Button("cmdEdit")->click();
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(History(), "1:1/100/0/600");
    EXPECT_EQ(boxes_.Count(), 0u);

    // A removal: a negative VolumeRemoved.
    form->Button("cmdEdit")->click();
    ChangeStock(*form, "-50,5");
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(History(), "2:1/100/0/600;2/0/-50.5/449.5");
}

// Cancel drops the pending change along with the stock shown, so a later Edit and Update of the
// same tank writes no history and keeps 500.
TEST_P(ManagerTankFormOnBothDatabases, AStockChangeThenCancelNeverWritesHistory) {
    AddTank();
    auto form = Open();
    form->Button("cmdEdit")->click();
    ChangeStock(*form, "100");
    form->Button("cmdCancel")->click();
    EXPECT_EQ(form->Field(7)->text(), "500,00");
    EXPECT_EQ(form->Field(14)->text(), "0");
    form->Button("cmdEdit")->click();
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(History(), "0:");
    EXPECT_EQ(Stored("Stock"), "500");
}

// A trigger that makes one of the two writes abort, with the start of the report text and the
// report's caption that the test expects.
struct RefusedCase {
    const char* name;
    const char* trigger;
    const char* text;     // the report's text starts with it
    const char* caption;  // its title
};

class ManagerTankFormRefused : public ManagerTankForm,
                               public ::testing::WithParamInterface<RefusedCase> {};

// Whichever write the trigger aborts, neither the stock nor the history row is kept, and the form
// stays in editing with the change still pending. After the trigger named Refuse is dropped, the
// same Update stores both.
TEST_P(ManagerTankFormRefused, AFailureOfEitherWriteStoresNeitherAndKeepsTheEdit) {
    const RefusedCase& c = GetParam();
    AddTank();
    auto form = Open();
    form->Button("cmdEdit")->click();
    ChangeStock(*form, "100");
    db_.Execute(c.trigger);
    form->Button("cmdUpdate")->click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind(c.text, 0), 0u) << boxes_.Boxes()[0].text;
    EXPECT_EQ(boxes_.Boxes()[0].caption, c.caption);
    EXPECT_EQ(History(), "0:");
    EXPECT_EQ(Stored("Stock"), "500");
    EXPECT_TRUE(form->EditFlag());
    EXPECT_TRUE(Shown(*form, "cmdUpdate"));
    EXPECT_EQ(form->Field(14)->text(), "100");  // still pending

    // Once the database takes them, the same Update stores both.
    db_.Execute("DROP TRIGGER Refuse");
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(History(), "1:1/100/0/600");
    EXPECT_EQ(Stored("Stock"), "600");
    EXPECT_FALSE(form->EditFlag());
}

// The two writes report differently: a refused history row appears under "Hubro Manager" and a
// refused tank row under "Error".
INSTANTIATE_TEST_SUITE_P(
    Writes, ManagerTankFormRefused,
    ::testing::Values(
        RefusedCase{"HistoryRow",
                    "CREATE TRIGGER Refuse BEFORE INSERT ON TankFillingHistory BEGIN SELECT "
                    "RAISE(ABORT, 'no history'); END",
                    "Update did not suceed.", "Hubro Manager"},
        RefusedCase{"TankRow",
                    "CREATE TRIGGER Refuse BEFORE UPDATE ON Fluid BEGIN SELECT RAISE(ABORT, "
                    "'no tank'); END",
                    "The database refused the change - ErrorCode [", "Error"}),
    [](const auto& info) { return std::string(info.param.name); });

// The dispense lowers the stored stock from 500 to 480 after the form read it. Update then reports
// the error code and writes neither the stock nor history, so 480 and 0 rows remain and the edit
// goes on.
TEST_P(ManagerTankFormOnBothDatabases, TheStockServiceChangedMeanwhileIsAConflictNotALostDispense) {
    AddTank();
    auto form = Open();
    form->Button("cmdEdit")->click();
    ChangeStock(*form, "100");
    db_.Execute("UPDATE Fluid SET Stock = Stock - 20");  // a dispense
    form->Button("cmdUpdate")->click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("Error code [-2147217864]", 0), 0u);
    EXPECT_EQ(StockAndHistory(), "480 0");
    EXPECT_TRUE(form->EditFlag());
}

// A dispense booked while the user renames the fluid is no conflict: both stay.
TEST_P(ManagerTankFormOnBothDatabases, ARenameBesideADispenseStoresBoth) {
    AddTank();
    auto form = Open();
    form->Button("cmdEdit")->click();
    form->Field(0)->setText("Engine oil 5W-30");
    db_.Execute("UPDATE Fluid SET Stock = Stock - 20.5 WHERE TankNo = '1'");  // a dispense
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(boxes_.Count(), 0u) << boxes_.Texts().front();
    EXPECT_EQ(Status(*form), "Done");
    EXPECT_EQ(db_.QueryValue("SELECT FluidName || '/' || Stock FROM Fluid WHERE TankNo = '1'"),
              "Engine oil 5W-30/479.5");
}

// The service books dispenses by arithmetic, which leaves the stock a binary fraction
// (979.5899999999999) that the form reads and shows as 979,59: still the same stock.
TEST_P(ManagerTankFormOnBothDatabases, AStockTheServiceLoweredByFractionsTakesAStockChange) {
    // Worked: 1000 - 0.10 - 0.20 - 12.34 - 7.77 gives 979.59 as a binary fraction, shown as
    // 979,59. Adding 100 must store 1079.59 with its history row and raise no conflict.
    AddTank();
    db_.Execute("UPDATE Fluid SET Stock=1000, Max=2000");
    for (const char* volume : {"0.10", "0.20", "12.34", "7.77"})
        db_.Execute(std::string("UPDATE Fluid SET Stock=Stock-") + volume + " WHERE TankNo='1'");
    auto form = Open();
    EXPECT_EQ(form->Field(7)->text(), "979,59");
    form->Button("cmdEdit")->click();
    ChangeStock(*form, "100");
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(boxes_.Count(), 0u) << boxes_.Texts().front();
    EXPECT_EQ(Stored("Stock"), "1079.59");
    EXPECT_EQ(History(), "1:1/100/0/1079.59");
    EXPECT_FALSE(form->EditFlag());
}

// Answering No leaves the flag at REORDER, though the status text still changes. Answering Yes
// empties the box, Cancel brings REORDER back and nothing is stored. In the second pass Update
// stores an empty text, not NULL.
TEST_P(ManagerTankFormOnBothDatabases, ResetStatusIsStoredByUpdateAndDroppedByCancel) {
    AddTank();
    auto form = Open();
    form->Button("cmdEdit")->click();
    Confirm(false);
    form->findChild<QPushButton*>("cmdResetMessageStatus")->click();
    EXPECT_EQ(Status(*form), "Reset message status");
    EXPECT_EQ(form->Field(12)->text(), "REORDER");
    Confirm(true);
    form->findChild<QPushButton*>("cmdResetMessageStatus")->click();
    EXPECT_EQ(form->Field(12)->text(), "");
    form->Button("cmdCancel")->click();
    EXPECT_EQ(form->Field(12)->text(), "REORDER");
    EXPECT_EQ(Stored("MessageFlag"), "'REORDER'");

    form->Button("cmdEdit")->click();
    Confirm(true);
    form->findChild<QPushButton*>("cmdResetMessageStatus")->click();
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(Stored("MessageFlag"), "''");
    EXPECT_EQ(boxes_.Count(), 0u);
}

// Clicking the caption shows the codes in the order 000, 010, 001, 011, then an empty line, then
// 100, 110, 101, 111. Each line reads "  code = text" and ends in "\r\n". The check that text 6338
// is not empty keeps the comparison from passing on empty texts.
TEST_F(ManagerTankForm, TheTankTypeHelpListsTheCodesInItsOrder) {
    AddTank();
    auto form = Open();
    QLabel* caption = form->findChild<QLabel*>("Label1");
    EXPECT_EQ(caption->toolTip(), "Left-Click text for help");
    QTest::mouseClick(caption, Qt::LeftButton);
    ASSERT_EQ(boxes_.Count(), 1u);
    std::string expected;
    const std::pair<const char*, int16_t> lines[] = {{"000", 6331}, {"010", 6332}, {"001", 6333},
                                                     {"011", 6334}, {nullptr, 0},  {"100", 6335},
                                                     {"110", 6336}, {"101", 6337}, {"111", 6338}};
    for (const auto& [code, id] : lines)
        expected += (code ? "  " + std::string(code) + " = " + Text(id) : std::string()) + "\r\n";
    EXPECT_EQ(boxes_.Boxes()[0].text, expected);
    EXPECT_EQ(boxes_.Boxes()[0].caption, Text(6330));
    EXPECT_FALSE(Text(6338).empty());
}

// After the last tank (2) is deleted, the form shows tank 1. Tank 2's contact row and history row
// stay: each table still counts 1.
TEST_P(ManagerTankFormOnBothDatabases, DeletingTheLastRowLeavesTheNewLastRowAndTheTanksOtherRows) {
    AddTank("1");
    AddTank("2");
    db_.Execute("INSERT INTO FluidContacts (TankNo, RecipientName) VALUES ('2', 'Ann')");
    db_.Execute("INSERT INTO TankFillingHistory (TankNo, VolumeAdded) VALUES ('2', 5)");
    auto form = Open();
    form->Button("cmdLast")->click();
    Confirm(true);
    form->Button("cmdDelete")->click();
    EXPECT_EQ(form->Field(2)->text(), "1");
    EXPECT_EQ(Status(*form), "Record: 1");
    EXPECT_EQ(Rows("SELECT TankNo FROM Fluid"), "1");
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM FluidContacts"), "1");
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM TankFillingHistory"), "1");
    EXPECT_EQ(boxes_.Count(), 0u);
}

// While adding, Stock is typed directly. On SQLite, typeof shows that integers, reals and the
// port's text keep their kinds. 250,5 is stored as 250.5, and Scaled(5) is 250,5 × 1,5 = 375,75.
TEST_P(ManagerTankFormOnBothDatabases, ANewTankIsStoredWithNumbersAsNumbers) {
    auto form = Open();
    form->Button("cmdAdd")->click();
    EXPECT_FALSE(form->Field(7)->isReadOnly());  // a new tank's stock is typed
    const std::pair<int, const char*> typed[] = {
        {0, "Gear oil"}, {2, "4"},   {4, "1000"}, {5, "250,5"}, {6, "100"}, {7, "400"},
        {15, "1,5"},     {8, "000"}, {11, "5"},   {10, "2"},    {19, "l"}};
    for (const auto& [box, text] : typed) form->Field(box)->setText(text);
    form->SupplierBox()->setEditText("ACME");
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(Status(*form), "Done");
    if (kind_ == vantor::testing::DbKind::Sqlite) {  // a server's columns have their types
        EXPECT_EQ(db_.QueryValue("SELECT typeof(Max) || typeof(Reorder) || typeof(Min) || "
                                 "typeof(Stock) || typeof(TankScale) || typeof(SolenoidDelay) || "
                                 "typeof(VTRPort) FROM Fluid"),
                  "integerrealintegerintegerrealintegertext");
    }
    EXPECT_EQ(Rows("SELECT Reorder, TankScale, SupplierID FROM Fluid"), "250.5|1.5|ACME");
    EXPECT_EQ(History(), "0:");  // a typed stock is no stock change
    EXPECT_EQ(form->Scaled(5)->text(), "375,75");

    // A box that holds no number is refused and the row stays in editing.
    form->Button("cmdEdit")->click();
    form->Field(4)->setText("lots");
    boxes_.Clear();
    form->Button("cmdUpdate")->click();
    ASSERT_GE(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes().back().text, "Error code [ 13]\r\n\r\nType mismatch");
    EXPECT_EQ(boxes_.Boxes().back().caption, "Error");
    EXPECT_TRUE(form->EditFlag());
    EXPECT_EQ(Stored("Max", "4"), "1000");
}

// A new tank with no Max: Edit Stock reports under "On edit stock" and opens no window, and the
// type stays editable. With Max 1000 the window opens and the type waits read-only. Cancel takes
// the window with it once events have run.
TEST_F(ManagerTankForm, EditStockNeedsMaxAndStockAsNumbers) {
    auto form = Open();
    form->Button("cmdAdd")->click();
    form->Field(7)->setText("100");
    form->EditStockButton()->click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "On edit stock");
    EXPECT_EQ(boxes_.Boxes()[0].text, "Error code [ 13]\r\n\r\nType mismatch");
    EXPECT_EQ(form->StockWindow(), nullptr);
    EXPECT_FALSE(form->Field(8)->isReadOnly());

    form->Field(4)->setText("1000");
    form->EditStockButton()->click();
    ASSERT_NE(form->StockWindow(), nullptr);
    EXPECT_TRUE(form->Field(8)->isReadOnly());  // the type waits for the stock window
    // The edit ends: the window goes with it.
    QPointer<manager::CFrmEditStockVolume> window = form->StockWindow();
    form->Button("cmdCancel")->click();
    manager_test::ProcessEvents();
    EXPECT_TRUE(window.isNull());
}

// As the user gets it: at the size it opens, every setting and the messaging status whole.
TEST_F(ManagerTankForm, ScreenshotAtTheSizeItOpens) {
    // VTRAddress, VTRPort, SolenoidDelay and MessageFlag are set so that the listed boxes hold
    // values to check and to show in the shot. Events are processed first so that the layout has
    // settled.
    db_.Execute("INSERT INTO Suppliers (SupplierID) VALUES ('ACME')");
    AddTank("1", "1");
    db_.Execute(
        "UPDATE Fluid SET VTRAddress = '8DDD', VTRPort = '4', SolenoidDelay = 255, MessageFlag = "
        "'REORDER'");
    auto form = Open();
    manager_test::ProcessEvents();
    manager_test::ExpectValuesWhole(
        *form, {"txtFields4", "txtFields5", "txtFields6", "txtFields7", "txtFields8", "txtFields9",
                "txtFields10", "txtFields11", "txtFields12"});
    EXPECT_EQ(form->Field(12)->text(), "REORDER");
    EXPECT_TRUE(manager_test::SaveScreenshot(*form, "manage_fluids_opening"));
}

// The editing shot is taken at a fixed size, once the layout has settled, so that it is
// reproducible.
TEST_F(ManagerTankForm, ScreenshotWhileEditing) {
    db_.Execute("INSERT INTO Suppliers (SupplierID) VALUES ('ACME')");
    AddTank("1", "1");
    auto form = Open();
    form->Button("cmdEdit")->click();
    form->resize(900, 460);
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*form, "manage_fluids"));
}

}  // namespace
