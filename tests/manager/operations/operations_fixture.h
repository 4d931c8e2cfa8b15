#pragma once
// The operations forms' test fixture: the window fixture (a private system database of
// either kind, a manager folder and a context for it, the message boxes and beeps
// recorded) and the few moves a user makes on a form.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "manager/operations/key_grid_form.h"
#include "tests/manager/form_test.h"

namespace operations_test {

// A form, shown; it stays alive when closed.
template <class Form>
std::unique_ptr<Form> OpenForm(manager::CManagerContext& context) {
    auto form = std::make_unique<Form>(context);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_TRUE(form->Loaded());
    form->show();
    return form;
}

inline void Click(QWidget& form, const char* button) {
    form.findChild<QPushButton*>(button)->click();
}

// txtFields<index>.
inline QLineEdit& TextBox(QWidget& form, int index) {
    return *form.findChild<QLineEdit*>(QString("txtFields%1").arg(index));
}

// One column of a key grid form's lines, as shown (without the add-row line).
inline std::vector<std::string> GridColumn(manager::CKeyGridForm& form, int section) {
    std::vector<std::string> values;
    for (int row = 0; row < form.Data().Lines().rowCount(); ++row) {
        if (form.Data().ChildIndex(row) < 0) continue;
        values.push_back(form.Data().Lines().index(row, section).data().toString().toStdString());
    }
    return values;
}

class OperationsTest : public manager_test::FormTest {
protected:
    OperationsTest() = default;
    explicit OperationsTest(vantor::testing::DbKind kind) : FormTest(kind) {}

    template <class Form>
    std::unique_ptr<Form> Open() {
        return OpenForm<Form>(context_);
    }

    static bool Shown(QWidget& form, const char* button) {
        return form.findChild<QPushButton*>(button)->isVisibleTo(&form);
    }
    static bool Enabled(QWidget& form, const char* button) {
        return form.findChild<QPushButton*>(button)->isEnabled();
    }
    // A click on an entry of the key combo box's list.
    static void Choose(QComboBox& combo, const QString& entry) {
        const int index = combo.findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        combo.setCurrentIndex(index);
        emit combo.activated(index);
    }
    // Answers the next delete confirmation.
    static void AnswerDelete(bool confirm) {
        manager_test::OnNextModal([confirm](QWidget& box) {
            box.findChild<QPushButton*>(confirm ? "cmdOK" : "cmdCancel")->click();
        });
    }
};

}  // namespace operations_test
