#pragma once
// The fixture of the manager's window tests on a database: a temporary system database
// (the data source the context names), a program folder, the message boxes and beeps,
// and the texts of the language file.

#include <gtest/gtest.h>

#include <QLabel>
#include <string>

#include "manager/shell/language_texts.h"
#include "platform/odbc/odbc.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/manager/manager_fixture.h"

namespace manager_test {

// The description of the data layer's error 3021.
inline constexpr const char* kNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    "requires a current record.";

class FormTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
    std::string Text(int16_t id) const { return manager::GetLanguageText(context_, id); }
    // The window's status line.
    static std::string Status(const QWidget& form) {
        return form.findChild<QLabel*>("lblStatus")->text().toStdString();
    }

    vantor::testing::TempDatabase database_;
    platform::odbc::Connection db_ = database_.Connect();
    CManagerFixture folder_;
    manager::CManagerContext context_ = folder_.Context();
    platform::MessageBoxRecorder boxes_;
};

}  // namespace manager_test
