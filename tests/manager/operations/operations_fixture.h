#pragma once
// The operations forms' test fixture: a private system database, a manager folder and a
// context for it, the message boxes and beeps recorded, and the few moves a user makes
// on a form.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "manager/operations/key_grid_form.h"
#include "platform/odbc/odbc.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/manager/manager_fixture.h"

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

class OperationsTest : public ::testing::Test {
protected:
    void SetUp() override { manager_test::EnsureApplication(); }

    template <class Form>
    std::unique_ptr<Form> Open() {
        return OpenForm<Form>(context_);
    }

    static std::string Status(const QWidget& form) {
        return form.findChild<QLabel*>("lblStatus")->text().toStdString();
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
    std::string Rows(const std::string& sql) { return db_.QueryValue(sql); }

    vantor::testing::TempDatabase database_{{.lockTimeoutMs = 300}};
    platform::odbc::Connection db_ = database_.Connect();
    manager_test::CManagerFixture folder_;
    manager::CManagerContext context_ = folder_.Context();
    platform::MessageBoxRecorder boxes_;
};

}  // namespace operations_test
