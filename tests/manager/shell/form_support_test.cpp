// The widths the shared helpers give the boxes that show values: a box or a label fitted to
// values of fixed form shows the widest of them whole at its smallest, in any font; a combo
// box of free text keeps its width whatever its list holds; a value set into a box, also
// the same one again, shows from its first character while what the user types stays as
// typed, and so does a box that takes the focus from the keyboard, its text selected.

#include "manager/shell/form_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "tests/manager/manager_fixture.h"

namespace {

TEST(ManagerBoxWidths, ABoxFittedToValuesShowsTheWidestWholeAtItsSmallest) {
    manager_test::EnsureApplication();
    enum class CKind { Edit, Combo, Label };
    struct Case {
        const char* what;
        CKind kind;
        QStringList widest;
        QString shown;  // a value of the form, digits other than those of the widest
        int pointSize;
    };
    const std::vector<Case> cases = {
        {"a date", CKind::Edit, {"2026-12-31 23:59:59"}, "2000-08-08 08:08:08", 9},
        {"a date in a large font", CKind::Edit, {"2026-12-31 23:59:59"}, "2026-12-31 23:59:59", 20},
        {"a volume in a small font", CKind::Edit, {"-999999,99"}, "-404040,40", 7},
        {"a status of a list", CKind::Edit, {"LevelOK", "REORDER", "STOP"}, "REORDER", 9},
        {"an alert type in a combo box",
         CKind::Combo,
         {"CONT", "EMPTIED", "REORDER"},
         "EMPTIED",
         9},
        {"a method in a combo box, large", CKind::Combo, {"DISABLED", "EMAIL"}, "DISABLED", 16},
        {"a scaled volume in a label", CKind::Label, {"-9999998900,00"}, "-4040404040,40", 9},
        {"a scaled volume in a label, large",
         CKind::Label,
         {"-9999998900,00"},
         "-9999998900,00",
         11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.setObjectName("window");
        QFont font = window.font();
        font.setPointSize(c.pointSize);
        window.setFont(font);
        auto* layout = new QHBoxLayout(&window);
        QWidget* box = nullptr;
        if (c.kind == CKind::Combo) {
            auto* combo = new QComboBox(&window);
            combo->setEditable(true);
            combo->setEditText(c.shown);
            box = combo;
        } else if (c.kind == CKind::Label) {
            // Its design width, narrower than the value: the value decides.
            box = new QLabel(c.shown, &window);
            box->setMinimumWidth(manager::TwipsToPixels(1200, box));
        } else {
            box = new QLineEdit(c.shown, &window);
        }
        box->setObjectName("box");
        layout->addWidget(box);
        manager::FitToValues(*box, c.widest);
        window.show();
        window.resize(1, 1);  // as small as the box allows
        manager_test::ProcessEvents();
        EXPECT_LT(window.width(), 1000);
        manager_test::ExpectValuesWhole(window, {"box"});
    }
}

TEST(ManagerBoxWidths, AFreeTextComboKeepsItsWidthWhateverItsListHolds) {
    manager_test::EnsureApplication();
    QComboBox combo;
    combo.setEditable(true);
    manager::KeepDesignWidth(combo);
    const int designWidth = combo.sizeHint().width();
    combo.addItem(QString(200, u'w'));
    EXPECT_EQ(combo.sizeHint().width(), designWidth);
    EXPECT_EQ(combo.minimumSizeHint().width(), designWidth);
    EXPECT_LT(designWidth, 300);
}

TEST(ManagerBoxWidths, AValueSetIntoABoxShowsFromItsBeginningAndTypingStaysAsTyped) {
    manager_test::EnsureApplication();
    QLineEdit box;
    box.resize(60, box.sizeHint().height());
    const QString name = "Beginning of a name longer than its box";
    box.setText(name);
    manager::ShowBeginning(box);
    EXPECT_EQ(box.cursorPosition(), 0);
    // Set again, changed or the same: from the beginning again.
    box.setText(name + " too");
    EXPECT_EQ(box.cursorPosition(), 0);
    box.setCursorPosition(5);
    box.setText(name + " too");
    manager::ShowBeginning(box);
    EXPECT_EQ(box.cursorPosition(), 0);
    // Typing is the user's.
    box.setCursorPosition(box.text().size());
    QTest::keyClicks(&box, "!");
    EXPECT_EQ(box.text(), name + " too!");
    EXPECT_EQ(box.cursorPosition(), box.text().size());
}

// Tab into a box, browsing (read-only) or editing, or into a combo box: its text is
// selected for typing over, and it shows its beginning.
TEST(ManagerBoxWidths, ABoxTakingTheFocusFromTheKeyboardShowsItsBeginning) {
    manager_test::EnsureApplication();
    const QString name = "Beginning of a name longer than its box";
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* before = new QPushButton("Edit", &window);
    layout->addWidget(before);
    auto* browsing = new QLineEdit(name, &window);
    browsing->setReadOnly(true);
    auto* editing = new QLineEdit(name, &window);
    auto* combo = new QComboBox(&window);
    combo->setEditable(true);
    combo->setEditText(name);
    for (QLineEdit* box : {browsing, editing, combo->lineEdit()}) {
        manager::ShowBeginning(*box);
        box->setFixedWidth(80);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{browsing, editing, combo}) {
        w->setFixedWidth(80);
        layout->addWidget(w);
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::MouseFocusReason);
    for (QLineEdit* box : {browsing, editing, combo->lineEdit()}) {
        SCOPED_TRACE(box == browsing ? "browsing" : box == editing ? "editing" : "combo box");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(box->hasFocus());
        EXPECT_EQ(box->selectedText(), name);
        EXPECT_EQ(box->cursorPosition(), 0);
        window.grab();
        EXPECT_EQ(box->cursorPositionAt(QPoint(4, box->height() / 2)), 0);
    }
}

}  // namespace
