// Language texts, the translation of a form, and the error box.

#include "manager/shell/language_texts.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>
#include <filesystem>

#include "manager/shell/error_box.h"
#include "manager/shell/translate_form.h"
#include "platform/odbc/odbc.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/manager/manager_fixture.h"

namespace {

using manager::GetLanguageText;
using manager_test::CManagerFixture;

// One lookup case: the language column name, the text id, the text GetLanguageText must return,
// and the number the error box text must start with.
struct TextCase {
    const char* name;
    const char* language;
    int16_t id;
    std::string expected;
    long boxNumber;  // 0: no box
};

class ManagerLanguageText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ManagerLanguageText, GivesTheTextOrReportsWhyNot) {
    const TextCase& c = GetParam();
    CManagerFixture folder;
    folder.UseSecondLanguageFile();
    manager::CManagerContext context = folder.Context();
    // The language is set on the context after it is made, so the lookup uses whatever the context
    // names at call time.
    context.SetLanguageName(c.language);
    platform::MessageBoxRecorder boxes;
    EXPECT_EQ(GetLanguageText(context, c.id), c.expected);
    if (c.boxNumber == 0) {
        EXPECT_EQ(boxes.Count(), 0u);
        return;
    }
    ASSERT_EQ(boxes.Count(), 1u);
    const auto box = boxes.Boxes()[0];
    EXPECT_EQ(box.caption, "Hubro Manager");
    // Only the text before the first carriage return, the number field of the box text, is
    // compared; the full text is streamed to show what else the box held on failure.
    EXPECT_EQ(box.text.substr(0, box.text.find('\r')), std::to_string(c.boxNumber)) << box.text;
    EXPECT_EQ(box.flags, platform::MB_OK);
}

// Language names match in any case; an absent or negative id finds no row and shows no box, while
// a NULL cell shows box 94; an unknown language, the ID key column and a name carrying a quote and
// comment all fail as statement errors, so the quote never turns the name into a working query.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerLanguageText,
    ::testing::Values(TextCase{"Present", "English", 1104, "OK", 0},
                      TextCase{"SecondColumnAnyCase", "svenska", 1105, "Avbryt", 0},
                      TextCase{"AbsentIdIsSilent", "English", manager_test::kMissingId, "", 0},
                      TextCase{"NegativeIdIsBoundNotPasted", "English", -1105, "", 0},
                      TextCase{"NullCell", "English", manager_test::kNullCellId, "", 94},
                      TextCase{"UnknownLanguage", "Deutsch", 1104, "", manager::kErrStatement},
                      TextCase{"TheKeyColumnIsNoLanguage", "ID", 1104, "", manager::kErrStatement},
                      TextCase{"QuoteBearingLanguage", "English\" FROM HUBROM; --", 1104, "",
                               manager::kErrStatement}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManagerLanguage, AMissingFileIsReportedAndNeverCreated) {
    // The fixture is built without a language file; the lookup must return empty, show one box
    // naming the path the context expects, and leave lang.lan absent afterwards, so looking up
    // never creates the file.
    CManagerFixture folder({.language = false});
    const manager::CManagerContext context = folder.Context();
    platform::MessageBoxRecorder boxes;
    EXPECT_EQ(GetLanguageText(context, 1104), "");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "-2147467259\r\nHubroManager\r\nCould not find file '" +
                                    context.LanguageFilePath() + "'.");
    EXPECT_FALSE(std::filesystem::exists(folder.File("lang.lan")));
}

TEST(ManagerLanguage, AFileWithoutTheTableIsAStatementError) {
    CManagerFixture folder({.language = false});
    {
        // The temporary connection creates a database that has a table, just not HUBROM, so the
        // file opens but the lookup statement fails.
        platform::odbc::Connection("DRIVER=SQLite3;Database=" + folder.File("lang.lan"))
            .Execute("CREATE TABLE T (A)");
    }
    platform::MessageBoxRecorder boxes;
    EXPECT_EQ(GetLanguageText(folder.Context(), 1104), "");
    ASSERT_EQ(boxes.Count(), 1u);
    // rfind with position 0 checks that the box text starts with the statement error number and
    // the SQLite source.
    EXPECT_EQ(boxes.Texts()[0].rfind("-2147217900\r\nSQLite", 0), 0u) << boxes.Texts()[0];
}

TEST(ManagerLanguage, EveryLookupReadsTheFileAnew) {
    CManagerFixture folder;
    const manager::CManagerContext context = folder.Context();
    EXPECT_EQ(GetLanguageText(context, 1104), "OK");
    // A separate connection changes the row between two lookups through one context; the second
    // lookup seeing "Okay" shows nothing is cached across calls.
    platform::odbc::Connection("DRIVER=SQLite3;Database=" + folder.File("lang.lan"))
        .Execute("UPDATE HUBROM SET English='Okay' WHERE ID=1104");
    EXPECT_EQ(GetLanguageText(context, 1104), "Okay");
}

// A synthetic window with every kind of control TranslateForm knows.
struct SyntheticForm {
    QMainWindow window;
    QLabel* label;
    QLabel* untagged;
    QLabel* lenientLabel;
    QPushButton* button;
    QPushButton* lenient;
    QPushButton* tipped;
    QPushButton* absent;
    QGroupBox* group;
    QAction* exit;
    QAction* separator;
    QAction* notANumber;
    QMenu* file;
    QTabWidget* tabs;
    QToolBar* toolbar;
    QAction* tool;
    QTreeWidget* list;
    QTableView* grid;
    // Owned by the struct because setModel does not hand ownership of the model to the view.
    QStandardItemModel gridModel;

    SyntheticForm() {
        window.setObjectName("frmSynthetic");
        window.setWindowTitle("Design caption");
        auto* central = new QWidget(&window);
        window.setCentralWidget(central);
        // Reparents each widget into the central widget so the window destroys it, names it, and
        // sets the text id property only when a tag is passed; an empty tag is still set, as on
        // lblUntagged.
        auto make = [central](auto* widget, const char* name, const char* tag = nullptr) {
            widget->setParent(central);
            widget->setObjectName(name);
            if (tag) widget->setProperty(manager::kTextIdProperty, tag);
            return widget;
        };
        label = make(new QLabel("Design label"), "lblPassword", "1103");
        // The empty tag gives no number, so the label keeps its design text.
        untagged = make(new QLabel("Untagged"), "lblUntagged", "");
        // The same "12a" tag on a label and a button shows labels read ids strictly and buttons
        // leniently.
        lenientLabel = make(new QLabel("Strict"), "lblStrict", "12a");
        button = make(new QPushButton("Design OK"), "cmdOK", "1104");
        lenient = make(new QPushButton("Design lenient"), "cmdLenient", "12a");
        // No tag at all; its tooltip has no leading number and must survive untouched.
        tipped = make(new QPushButton("Tipped"), "cmdTipped");
        tipped->setToolTip("The password is case sensitive");
        // The text id has no row while tip id 1105 has one, so the text empties but the tip is
        // still translated, showing each step fails alone.
        absent = make(new QPushButton("Absent"), "cmdAbsent",
                      std::to_string(manager_test::kMissingId).c_str());
        absent->setProperty(manager::kTipIdProperty, "1105");
        group = make(new QGroupBox("Design group"), "fraGroup", "1006");
        // Menus and their actions carry their text id as their caption text rather than as a
        // property.
        file = window.menuBar()->addMenu("1010");
        exit = file->addAction("1019");
        separator = file->addSeparator();
        // A caption that is no number keeps its text, and the separator before it must stay a
        // separator.
        notANumber = file->addAction("abc");
        tabs = make(new QTabWidget, "tabStrip");
        // The tab page carries both a text id and a tip id, which go to its tab's text and
        // tooltip.
        auto* first = new QWidget;
        first->setProperty(manager::kTextIdProperty, "1104");
        first->setProperty(manager::kTipIdProperty, "1105");
        tabs->addTab(first, "Design tab");
        toolbar = new QToolBar(&window);
        toolbar->setObjectName("tbTools");
        window.addToolBar(toolbar);
        tool = toolbar->addAction("Tool");
        // The tool has only a tip id; the separator added after it must be passed over.
        tool->setProperty(manager::kTipIdProperty, "1104");
        toolbar->addSeparator();
        list = make(new QTreeWidget, "lvList");
        list->setColumnCount(2);
        list->setHeaderLabels({"Design A", "Design B"});
        // Only column 0 gets a header id, on a custom role; column 1 has none and keeps "Design
        // B".
        list->model()->setHeaderData(0, Qt::Horizontal, "1105", manager::kHeaderTextIdRole);
        grid = make(new QTableView, "grdGrid", "1000");
        gridModel.setColumnCount(2);
        // Grid headers carry ids as their display text; the second is no number and stays as
        // written.
        gridModel.setHorizontalHeaderLabels({"1104", "not a number"});
        grid->setModel(&gridModel);
        // The window's own id sets its title.
        window.setProperty(manager::kTextIdProperty, "1641");
    }
};

TEST(ManagerTranslateForm, EachKindGetsItsTextAndEachStepFailsAlone) {
    manager_test::EnsureApplication();
    CManagerFixture folder;
    folder.UseSecondLanguageFile();
    SyntheticForm form;
    platform::MessageBoxRecorder boxes;
    manager::TranslateForm(folder.Context(), form.window);

    EXPECT_EQ(form.window.windowTitle(), "About Hubro Manager");
    EXPECT_EQ(form.label->text(), "&Password:");
    EXPECT_EQ(form.untagged->text(), "Untagged");
    EXPECT_EQ(form.lenientLabel->text(), "Strict");  // a label's Tag is read strictly
    EXPECT_EQ(form.button->text(), "OK");
    EXPECT_EQ(form.lenient->text(), "");  // leading number 12: no such text
    EXPECT_EQ(form.tipped->toolTip(), "The password is case sensitive");
    EXPECT_EQ(form.absent->text(), "");  // an id without a row
    EXPECT_EQ(form.absent->toolTip(), "Cancel");
    EXPECT_EQ(form.group->title(), "Database");
    EXPECT_EQ(form.file->title(), "&File");
    EXPECT_EQ(form.exit->text(), "E&xit");
    EXPECT_TRUE(form.separator->isSeparator());
    EXPECT_EQ(form.notANumber->text(), "abc");
    EXPECT_EQ(form.tabs->tabText(0), "OK");
    EXPECT_EQ(form.tabs->tabToolTip(0), "Cancel");
    EXPECT_EQ(form.tool->toolTip(), "OK");
    EXPECT_EQ(form.list->headerItem()->text(0), "Cancel");
    EXPECT_EQ(form.list->headerItem()->text(1), "Design B");
    EXPECT_EQ(form.grid->windowTitle(), "Hubro Manager");
    EXPECT_EQ(form.gridModel.headerData(0, Qt::Horizontal).toString(), "OK");
    EXPECT_EQ(form.gridModel.headerData(1, Qt::Horizontal).toString(), "not a number");
    EXPECT_EQ(boxes.Count(), 0u);
}

// With a language the file lacks, every lookup fails, so each caption is emptied rather than left
// at its design text.
TEST(ManagerTranslateForm, AnUnknownLanguageEmptiesCaptionsWithOneBoxPerLookup) {
    manager_test::EnsureApplication();
    CManagerFixture folder;
    manager::CManagerContext context = folder.Context();
    context.SetLanguageName("Deutsch");
    QWidget form;
    form.setWindowTitle("Design");
    form.setProperty(manager::kTextIdProperty, "1641");
    auto* button = new QPushButton("Design OK", &form);
    button->setObjectName("cmdOK");
    button->setProperty(manager::kTextIdProperty, "1104");
    auto* label = new QLabel("Design label", &form);
    label->setObjectName("lblLabel");
    label->setProperty(manager::kTextIdProperty, "1103");
    platform::MessageBoxRecorder boxes;
    manager::TranslateForm(context, form);
    EXPECT_EQ(form.windowTitle(), "");
    EXPECT_EQ(button->text(), "");
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(boxes.Count(), 5u);  // n controls + the caption + texts 20 and 21
}

TEST(ManagerTranslateForm, NumbersReadStrictlyAndLeniently) {
    // StrictTextId accepts surrounding blanks and one sign but needs the whole text to be a number
    // within int16 range, so 32767 passes and 32768 fails; LeadingNumber reads an optional sign
    // and digits after blanks and gives 0 when there are none.
    EXPECT_EQ(manager::StrictTextId("1104"), 1104);
    EXPECT_EQ(manager::StrictTextId(" -12 "), -12);
    EXPECT_EQ(manager::StrictTextId("32767"), 32767);
    EXPECT_FALSE(manager::StrictTextId("32768"));
    EXPECT_FALSE(manager::StrictTextId("12a"));
    EXPECT_FALSE(manager::StrictTextId(""));
    EXPECT_FALSE(manager::StrictTextId("+-1"));
    EXPECT_EQ(manager::LeadingNumber("12a"), 12);
    EXPECT_EQ(manager::LeadingNumber("abc"), 0);
    EXPECT_EQ(manager::LeadingNumber(""), 0);
    EXPECT_EQ(manager::LeadingNumber("The password is case sensitive"), 0);
    EXPECT_EQ(manager::LeadingNumber("  -7x"), -7);
}

TEST(ManagerErrorBox, DatabaseFailuresAreNumberedAsTheSystemsDataAccessDoes) {
    // The 200 ms lock timeout bounds how long the blocked insert below waits before it fails.
    vantor::testing::TempDatabase database({.lockTimeoutMs = 200});
    platform::odbc::Connection db(database.ConnectionText());
    try {
        db.Execute("SELECT Col FROM NoSuchTable");
        FAIL() << "the statement ran";
    } catch (const platform::odbc::DbError& error) {
        const manager::CErrorInfo info = manager::ErrorFromDbError(error, db.DbmsName());
        EXPECT_EQ(info.number, manager::kErrStatement);
        EXPECT_EQ(info.source, "SQLite");
        EXPECT_NE(info.description.find("NoSuchTable"), std::string::npos) << info.description;
        EXPECT_EQ(manager::ErrorBoxText(info), "-2147217900\r\nSQLite\r\n" + info.description);
    }

    // The second connection takes an immediate transaction and writes, holding the write lock, so
    // db's insert fails as a provider error rather than a statement error.
    platform::odbc::Connection holder(database.ConnectionText());
    holder.BeginTransaction(platform::odbc::TransactionMode::Immediate);
    holder.Execute("INSERT INTO Suppliers (SupplierID) VALUES ('held')");
    try {
        db.Execute("INSERT INTO Suppliers (SupplierID) VALUES ('blocked')");
        FAIL() << "the write went through a held database";
    } catch (const platform::odbc::DbError& error) {
        const manager::CErrorInfo info = manager::ErrorFromDbError(error, db.DbmsName());
        EXPECT_EQ(info.number, manager::kErrProvider);
        EXPECT_EQ(info.source, "SQLite");
    }
    // Rolls back the held insert and releases the lock.
    holder.Rollback();

    platform::MessageBoxRecorder boxes;
    // ErrorBoxText joins number, source and description with CRLF, as shown by the exact text
    // expected.
    manager::ShowErrorBox({7, "Source", "Description"});
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "7\r\nSource\r\nDescription");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Hubro Manager");
}

}  // namespace
