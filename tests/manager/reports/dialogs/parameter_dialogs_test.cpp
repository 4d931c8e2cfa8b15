// The nine report parameter dialogs offscreen on a private database: names and texts,
// the empty-input message, what OK hands over, the pick lists (NULL and '' left out,
// numbers as text, read once per load), OK keeping and Cancel unloading, the period's
// dates, keys and frame, and a load that cannot reach the database.

#include "manager/reports/dialogs/parameter_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>

#include "manager/reports/dialogs/parameter_dialog.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/translate_form.h"
#include "tests/manager/form_test.h"

namespace {

using namespace manager::reports;
using D = CInputDialog;

// Swedish locale handed to the period dialogs through CPeriodDialogOptions at the fixture's last
// member.
const QLocale kSwedish(QLocale::Swedish, QLocale::Sweden);
// Fixed "today" returned by the period dialogs' clock, so the default period is stable: 2024-06-03
// minus seven days gives the start date 2024-05-27 checked below.
const QDate kToday(2024, 6, 3);

// Copies a combo box's item texts in index order, so a whole list can be compared with one
// QStringList; an empty box gives an empty list.
QStringList Items(const QComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
    return items;
}

// Fixture on FormTest, whose context_, db_, database_ and boxes_ (the message boxes raised) each
// test uses; every dialog is reached through dialogs_.
class ParameterDialogsTest : public manager_test::FormTest {
protected:
    // Shows the dialog; `action` runs on it while it is open and must end the showing.
    std::optional<CDialogAnswer> AskWith(D dialog, std::function<void(CParameterDialog&)> action) {
        // The hook is set before Ask because Ask returns only once the showing has ended, so the
        // action has to run from inside the modal dialog.
        manager_test::OnNextModal([action = std::move(action)](QWidget& modal) {
            // A reference dynamic_cast throws std::bad_cast if the modal widget is not a
            // CParameterDialog, failing the test rather than acting on the wrong window.
            action(dynamic_cast<CParameterDialog&>(modal));
        });
        // Cancel or closing gives no answer (nullopt); OK gives the answer with the typed text or
        // the period.
        return dialogs_.Ask(dialog);
    }
    // Finds the input by the object name the dialog's design stores: a QComboBox for pick lists, a
    // QLineEdit for limits, a QDateEdit for the period.
    static QWidget& Input(CParameterDialog& dialog) {
        return *dialog.findChild<QWidget*>(QString::fromLatin1(dialog.Design().input));
    }
    static void Press(QWidget& widget, Qt::Key key) { QTest::keyClick(&widget, key); }
    // Types into the input and presses Enter.
    static void TypeAndEnter(CParameterDialog& dialog, const QString& text) {
        QWidget& input = Input(dialog);
        // An editable combo takes keys in its line edit, so the text and the Return go there.
        if (auto* box = qobject_cast<QComboBox*>(&input)) {
            // Cleared first because a dialog shown again after OK still holds its earlier text.
            box->lineEdit()->clear();
            QTest::keyClicks(box->lineEdit(), text);
            Press(*box->lineEdit(), Qt::Key_Return);
        } else {
            // Throws std::bad_cast on a period dialog's QDateEdit, so TypeAndEnter serves only
            // pick-list and limit dialogs.
            auto& line = dynamic_cast<QLineEdit&>(input);
            line.clear();
            QTest::keyClicks(&line, text);
            Press(line, Qt::Key_Return);
        }
    }
    static void Cancel(CParameterDialog& dialog) {
        dialog.findChild<QPushButton*>("cmdCancel")->click();
    }
    // The column name is pasted into the SQL while the value is bound as a parameter; callers pass
    // only fixed column names.
    void AddTransaction(const char* column, const std::string& value) {
        db_.Execute(std::string("INSERT INTO FluidTransactions (") + column + ") VALUES (?)",
                    {value});
    }

    // The clock lambda makes the period dialogs' defaults independent of the real date.
    CParameterDialogs dialogs_{context_, CPeriodDialogOptions{kSwedish, [] { return kToday; }}};
};

TEST_F(ParameterDialogsTest, EveryDialogCarriesItsNamesTextsAndButtons) {
    for (const CInputDialogDesign& design : InputDialogDesigns()) {
        SCOPED_TRACE(design.name);
        // Before its first showing no dialog reports OK.
        EXPECT_FALSE(dialogs_.Dialog(design.dialog).OK());
        const auto answer = AskWith(design.dialog, [&](CParameterDialog& dialog) {
            EXPECT_EQ(dialog.objectName(), design.name);
            EXPECT_EQ(dialog.windowTitle().toStdString(), Text(design.titleId));
            EXPECT_FALSE(dialog.windowIcon().isNull());
            const bool period = design.kind == CInputKind::Period;
            // Period dialogs name their prompt label "label0", the others "Label0".
            auto* prompt = dialog.findChild<QLabel*>(period ? "label0" : "Label0");
            ASSERT_NE(prompt, nullptr);
            EXPECT_EQ(prompt->text().toStdString(), Text(design.promptId));
            EXPECT_EQ(dialog.findChild<QLabel*>("Label1")->text().toStdString(),
                      Text(design.hintId));
            auto* ok = dialog.findChild<QPushButton*>("cmdOK");
            EXPECT_TRUE(ok->isDefault());
            EXPECT_EQ(ok->text(), "OK");
            EXPECT_EQ(dialog.findChild<QPushButton*>("cmdCancel")->text(), "Cancel");
            QWidget& input = Input(dialog);
            // An editable combo passes its focus to its line edit, so either widget counts as the
            // focused input.
            EXPECT_EQ(dialog.focusWidget() == &input ||
                          (qobject_cast<QComboBox*>(&input) &&
                           dialog.focusWidget() == qobject_cast<QComboBox*>(&input)->lineEdit()),
                      true);
            switch (design.kind) {
                case CInputKind::PickList:
                    EXPECT_TRUE(qobject_cast<QComboBox*>(&input)->isEditable());
                    break;
                case CInputKind::Limit:
                    EXPECT_NE(qobject_cast<QLineEdit*>(&input), nullptr);
                    break;
                case CInputKind::Period:
                    EXPECT_EQ(input.toolTip(), "Click arrow button to show calendar.");
                    EXPECT_TRUE(qobject_cast<QDateEdit*>(&input)->calendarPopup());
                    EXPECT_NE(dialog.findChild<QDateEdit*>("picEndDate"), nullptr);
                    EXPECT_EQ(dialog.findChild<QLabel*>("label2")->text().toStdString(),
                              Text(1454));
                    EXPECT_EQ(dialog.findChild<QLabel*>("Label3")->text().toStdString(),
                              Text(1453));
                    break;
            }
            manager_test::SaveScreenshot(dialog, std::string("report_dialog_") + design.name);
            Cancel(dialog);
        });
        // Every round ends with Cancel, so no answer comes back.
        EXPECT_FALSE(answer.has_value());
    }
    // Showing and cancelling all dialogs raised no message box.
    EXPECT_EQ(boxes_.Count(), 0u);
}

// Only the empty text is refused; blanks, "%" and what is no number pass as typed.
TEST_F(ParameterDialogsTest, AnEmptyInputIsRefusedWithTheDialogsMessageAndTheDialogStays) {
    for (const CInputDialogDesign& design : InputDialogDesigns()) {
        // The period dialog has no text to leave empty.
        if (design.kind == CInputKind::Period) continue;
        SCOPED_TRACE(design.name);
        for (const QString& typed : {QString("%"), QString("  "), QString("abc")}) {
            // Cleared per round so the count below sees only this round's message.
            boxes_.Clear();
            const auto answer = AskWith(design.dialog, [&](CParameterDialog& dialog) {
                // Enter on empty text raises exactly one MB_OK box and keeps the dialog open, so
                // the second TypeAndEnter still reaches it.
                TypeAndEnter(dialog, "");
                ASSERT_EQ(boxes_.Count(), 1u);
                EXPECT_EQ(boxes_.Boxes()[0].text, Text(design.emptyPromptId));
                EXPECT_EQ(boxes_.Boxes()[0].caption, Text(design.emptyTitleId));
                EXPECT_EQ(boxes_.Boxes()[0].flags, platform::MB_OK);
                EXPECT_TRUE(dialog.isVisible());
                TypeAndEnter(dialog, typed);
            });
            ASSERT_TRUE(answer.has_value());
            // The text comes back unchanged: two blanks stay two blanks, "%" stays a pattern.
            EXPECT_EQ(answer->text, typed.toStdString());
            EXPECT_TRUE(dialogs_.Dialog(design.dialog).OK());
            // After OK the dialog is hidden but still reports OK.
            EXPECT_FALSE(dialogs_.Dialog(design.dialog).isVisible());
        }
    }
    // The work order's message is text 903 captioned 902.
    EXPECT_EQ(DesignOf(D::WO).emptyPromptId, 903);
    EXPECT_EQ(DesignOf(D::WO).emptyTitleId, 902);
}

TEST_F(ParameterDialogsTest, APickListHoldsEachValueOnceInOrderWithoutNullOrEmpty) {
    // Six values: a duplicate "7", "A1" and "a1" differing only in case, and an empty string.
    for (const char* reel : {"7", "A1", "", "3", "7", "a1"}) AddTransaction("ReelNo", reel);
    // NULL, an integer and a real, to check how non-text values are listed.
    db_.Execute("INSERT INTO FluidTransactions (ReelNo) VALUES (NULL), (12), (2.5)");
    AskWith(D::ReelNo, [](CParameterDialog& dialog) {
        auto& box = dynamic_cast<QComboBox&>(Input(dialog));
        // Numbers as their decimal text; letters compare without regard to case.
        EXPECT_EQ(Items(box), (QStringList{"12", "2.5", "3", "7", "A1"}));
        EXPECT_EQ(box.currentText(), "");
        // A value picked from the list hands over exactly that value.
        box.setCurrentIndex(3);
        Press(*box.lineEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(dialogs_.Dialog(D::ReelNo).Text(), "7");

    // A list is read into the box in one step, however long: a work order's may hold a
    // hundred thousand values.
    int insertions = 0;
    // Cancel unloads the list, so the next Ask reads it again; the count is connected to the box's
    // model before that reading.
    Cancel(dialogs_.Dialog(D::ReelNo));
    QObject::connect(dynamic_cast<QComboBox&>(Input(dialogs_.Dialog(D::ReelNo))).model(),
                     &QAbstractItemModel::rowsInserted, [&insertions] { ++insertions; });
    AskWith(D::ReelNo, [](CParameterDialog& dialog) { Cancel(dialog); });
    // One rowsInserted signal for five rows shows the list went in as a single insertion.
    EXPECT_EQ(insertions, 1);

    // The tank dialog reads the filling history.
    db_.Execute("INSERT INTO TankFillingHistory (TankNo) VALUES ('2'), ('1'), (NULL), ('2')");
    AskWith(D::TankNo, [](CParameterDialog& dialog) {
        EXPECT_EQ(Items(dynamic_cast<QComboBox&>(Input(dialog))), (QStringList{"1", "2"}));
        Cancel(dialog);
    });
}

TEST_F(ParameterDialogsTest, AfterOkTheDialogShowsItsTextAndListAgainAfterCancelItReadsAnew) {
    AddTransaction("JobNo", "WO1");
    AddTransaction("JobNo", "WO2");
    AskWith(D::WO, [](CParameterDialog& dialog) { TypeAndEnter(dialog, "WO%"); });
    // Added after OK, to show that a dialog kept by OK does not read its list again.
    AddTransaction("JobNo", "WO3");

    AskWith(D::WO, [](CParameterDialog& dialog) {
        auto& box = dynamic_cast<QComboBox&>(Input(dialog));
        EXPECT_EQ(box.currentText(), "WO%");
        // WO3 is missing: the list is the one read before OK.
        EXPECT_EQ(Items(box), (QStringList{"WO1", "WO2"}));
        Cancel(dialog);
    });
    EXPECT_FALSE(dialogs_.Dialog(D::WO).OK());
    // Cancel drops both OK and the loaded list.
    EXPECT_FALSE(dialogs_.Dialog(D::WO).Loaded());

    AskWith(D::WO, [](CParameterDialog& dialog) {
        auto& box = dynamic_cast<QComboBox&>(Input(dialog));
        EXPECT_EQ(box.currentText(), "");
        // Now read anew, the list includes WO3, and the text starts empty.
        EXPECT_EQ(Items(box), (QStringList{"WO1", "WO2", "WO3"}));
        Press(*box.lineEdit(), Qt::Key_Escape);  // Escape is Cancel here
    });
    EXPECT_FALSE(dialogs_.Dialog(D::WO).OK());

    // A limit's text is kept the same way.
    AskWith(D::VolLimit, [](CParameterDialog& dialog) { TypeAndEnter(dialog, "12,5"); });
    AskWith(D::VolLimit, [](CParameterDialog& dialog) {
        EXPECT_EQ(dialog.Text(), "12,5");
        dialog.close();  // the frame's close button is Cancel
    });
    EXPECT_FALSE(dialogs_.Dialog(D::VolLimit).OK());
    // The cancelled limit dialog has forgotten its text.
    EXPECT_EQ(dialogs_.Dialog(D::VolLimit).Text(), "");
}

TEST_F(ParameterDialogsTest, AnEmptyTableGivesAnEmptyListAndTypingStillWorks) {
    const auto answer = AskWith(D::User, [](CParameterDialog& dialog) {
        // The private database holds no users, so the list is empty.
        EXPECT_EQ(dynamic_cast<QComboBox&>(Input(dialog)).count(), 0);
        // A value not in the list is still accepted.
        TypeAndEnter(dialog, "1001");
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->text, "1001");
}

TEST_F(ParameterDialogsTest, ThePeriodRunsFromAWeekAgoToTodayAndEndsAt235959) {
    auto dates = [](CParameterDialog& dialog) {
        return std::pair(dialog.findChild<QDateEdit*>("picStartDate")->date(),
                         dialog.findChild<QDateEdit*>("picEndDate")->date());
    };
    // A start after the end is taken as it is.
    auto answer = AskWith(D::TimePeriod, [&](CParameterDialog& dialog) {
        EXPECT_EQ(dates(dialog), std::pair(QDate(2024, 5, 27), kToday));
        dialog.findChild<QDateEdit*>("picStartDate")->setDate(QDate(2024, 6, 10));
        dialog.findChild<QDateEdit*>("picEndDate")->setDate(QDate(2024, 6, 1));
        // Return on the start date edit acts as OK.
        Press(Input(dialog), Qt::Key_Return);
    });
    ASSERT_TRUE(answer.has_value());
    // The start takes 00:00:00 and the end 23:59:59, so the last day is covered to its last
    // second, as the period reports expect.
    EXPECT_EQ(answer->period.startValue, "2024-06-10 00:00:00");
    EXPECT_EQ(answer->period.endValue, "2024-06-01 23:59:59");
    // The start text has no time; the end text keeps 23:59:59.
    EXPECT_EQ(answer->period.startText, "2024-06-10");
    EXPECT_EQ(answer->period.endText, "2024-06-01 23:59:59");
    // A reference dynamic_cast throws if the period dialog is not a CTimePeriodDialog.
    auto& period = dynamic_cast<CTimePeriodDialog&>(dialogs_.Dialog(D::TimePeriod));
    EXPECT_EQ(period.txtStartDate(), "2024-06-10");
    EXPECT_EQ(period.txtEndDate(), "2024-06-01 23:59:59");

    // Shown again after OK: its dates; Escape does nothing; the frame's close cancels.
    answer = AskWith(D::TimePeriod, [&](CParameterDialog& dialog) {
        EXPECT_EQ(dates(dialog), std::pair(QDate(2024, 6, 10), QDate(2024, 6, 1)));
        // Escape on the date edit and on the dialog both leave it open and still OK.
        Press(Input(dialog), Qt::Key_Escape);
        Press(dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.OK());
        // Closing by the frame cancels: no answer, and OK is cleared.
        dialog.close();
    });
    EXPECT_FALSE(answer.has_value());
    EXPECT_FALSE(period.OK());

    // After Cancel the dates start again.
    AskWith(D::TimePeriod, [&](CParameterDialog& dialog) {
        // After that cancel the defaults return: a week before kToday up to kToday.
        EXPECT_EQ(dates(dialog), std::pair(QDate(2024, 5, 27), kToday));
        Cancel(dialog);
    });
}

TEST_F(ParameterDialogsTest, APickListThatCannotReachTheDatabaseShowsNoDialog) {
    // Closing the connection and deleting the file makes the next list load fail.
    db_.Close();
    std::filesystem::remove(database_.DatabaseFile());
    for (D dialog : {D::WO, D::TankNo}) {
        try {
            // Ask throws CDataError with kErrProvider before anything is shown.
            dialogs_.Ask(dialog);
            ADD_FAILURE() << "the load did not fail";
        } catch (const manager::CDataError& error) {
            EXPECT_EQ(error.Number(), manager::kErrProvider);
        }
        EXPECT_FALSE(dialogs_.Dialog(dialog).isVisible());
        // The failed load leaves the dialog neither shown nor loaded, so a later Ask tries again.
        EXPECT_FALSE(dialogs_.Dialog(dialog).Loaded());
    }
    // The failure leaves no modal window open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The dialogs without a pick list still open.
    const auto answer =
        AskWith(D::FreqLimit, [](CParameterDialog& dialog) { TypeAndEnter(dialog, "3"); });
    EXPECT_TRUE(answer.has_value());
    // Neither the failed loads nor this OK raised a message box.
    EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
