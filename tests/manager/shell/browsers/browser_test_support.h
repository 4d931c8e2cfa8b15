#pragma once
// What the browser tests share: a database, a program folder, the message boxes.

#include <gtest/gtest.h>

#include <QLabel>
#include <string>

#include "manager/shell/language_texts.h"
#include "platform/odbc/odbc.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/manager/manager_fixture.h"

namespace manager_test {

inline constexpr const char* kNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    "requires a current record.";

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }
    std::string Text(int16_t id) const { return manager::GetLanguageText(context_, id); }
    static std::string Status(const QWidget& form) {
        return form.findChild<QLabel*>("lblStatus")->text().toStdString();
    }
    // A transaction (number, date, tank, filled volume, extra).
    void AddTransaction(int number, const std::string& tank, double volume = 1,
                        const std::string& extra = {}) {
        db_.Execute(
            "INSERT INTO FluidTransactions (TransactionNo, Date, FluidNo, FluidName, \"Req "
            "Volume\", \"Disp Volume\", StopCode, Extra) VALUES (?, ?, ?, 'Oil', ?, ?, '0', ?)",
            {number, "2024-07-0" + std::to_string(number % 10) + " 10:00:00", tank, volume,
             volume, extra});
    }

    vantor::testing::TempDatabase database_;
    platform::odbc::Connection db_ = database_.Connect();
    CManagerFixture folder_;
    manager::CManagerContext context_ = folder_.Context();
    platform::MessageBoxRecorder boxes_;
};

}  // namespace manager_test
