// The widths the shared helpers give the boxes that show values: a box fitted to values of
// fixed form shows the widest of them whole at its smallest, in any font; a combo box of
// free text keeps its width whatever its list holds; a value set into a box, also the same
// one again, shows from its first character while what the user types stays as typed.

#include "manager/shell/form_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "tests/manager/manager_fixture.h"

namespace {

TEST(ManagerBoxWidths, ABoxFittedToValuesShowsTheWidestWholeAtItsSmallest) {
    manager_test::EnsureApplication();
    struct Case {
        const char* what;
        bool combo;
        QStringList widest;
        QString shown;  // a value of the form, digits other than those of the widest
        int pointSize;
    };
    const std::vector<Case> cases = {
        {"a date", false, {"2026-12-31 23:59:59"}, "2000-08-08 08:08:08", 9},
        {"a date in a large font", false, {"2026-12-31 23:59:59"}, "2026-12-31 23:59:59", 20},
        {"a volume in a small font", false, {"-999999,99"}, "-404040,40", 7},
        {"a status of a list", false, {"LevelOK", "REORDER", "STOP"}, "REORDER", 9},
        {"an alert type in a combo box", true, {"CONT", "EMPTIED", "REORDER"}, "EMPTIED", 9},
        {"a method in a combo box, large", true, {"DISABLED", "EMAIL"}, "DISABLED", 16},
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
        if (c.combo) {
            auto* combo = new QComboBox(&window);
            combo->setEditable(true);
            combo->setEditText(c.shown);
            box = combo;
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

}  // namespace
