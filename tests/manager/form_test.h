#pragma once
// The fixture of the manager's window tests on a database: a temporary system database
// (the data source the context names), a program folder, the message boxes and beeps,
// and the texts of the language file. Made with DbKind::MariaDb, the context names a data
// source of a fresh database on the tests' MariaDB server instead, and db_ reaches it.

#include <gtest/gtest.h>

#include <QLabel>
#include <memory>
#include <string>

#include "manager/shell/language_texts.h"
#include "platform/odbc/odbc.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/server_data_source.h"
#include "tests/manager/manager_fixture.h"

namespace manager_test {

// The description of the data layer's error 3021.
inline constexpr const char* kNoCurrentRecord =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    "requires a current record.";

// The rows of a query as text: "|" between values, ";" between rows, "(null)" for NULL.
// Lists are compared this way on both databases (a server's GROUP_CONCAT takes no
// separator argument, and SQLite's takes no ORDER BY).
inline std::string QueryRows(platform::odbc::Connection& db, const std::string& sql,
                             const platform::odbc::Params& params = {}) {
    platform::odbc::ResultSet rows = db.Query(sql, params);
    std::string text;
    while (rows.Next()) {
        if (!text.empty()) text += ';';
        for (size_t i = 0; i < rows.ColumnNames().size(); ++i) {
            if (i) text += '|';
            text += rows.Current().IsNullAt(i) ? "(null)" : rows.Current().GetAt(i);
        }
    }
    return text;
}

class FormTest : public ::testing::Test {
protected:
    FormTest() = default;
    explicit FormTest(vantor::testing::DbKind kind) : kind_(kind) {
        if (server_)
            context_.SetDataSourceName(
                vantor::testing::RegisterServerDataSource(server_->ConnectionText()));
    }
    void SetUp() override { EnsureApplication(); }
    std::string Text(int16_t id) const { return manager::GetLanguageText(context_, id); }
    std::string Rows(const std::string& sql, const platform::odbc::Params& params = {}) {
        return QueryRows(db_, sql, params);
    }
    // The window's status line.
    static std::string Status(const QWidget& form) {
        return form.findChild<QLabel*>("lblStatus")->text().toStdString();
    }

    vantor::testing::DbKind kind_ = vantor::testing::DbKind::Sqlite;
    vantor::testing::TempDatabase database_;
    std::unique_ptr<vantor::testing::SystemDatabase> server_ =
        kind_ == vantor::testing::DbKind::MariaDb
            ? std::make_unique<vantor::testing::SystemDatabase>(kind_)
            : nullptr;
    platform::odbc::Connection db_ = server_ ? server_->Connect() : database_.Connect();
    CManagerFixture folder_;
    manager::CManagerContext context_ = folder_.Context();
    platform::MessageBoxRecorder boxes_;
};

// A window test fixture run once on each database: Fixture's constructor takes the kind.
//   using ManageX = OnBothDatabases<ManageXTest>;
//   INSTANTIATE_TEST_SUITE_P(BothDatabases, ManageX, vantor::testing::kBothDatabases,
//                            vantor::testing::DbKindName());
template <class Fixture>
class OnBothDatabases : public Fixture,
                        public ::testing::WithParamInterface<vantor::testing::DbKind> {
protected:
    OnBothDatabases()
        : Fixture(::testing::WithParamInterface<vantor::testing::DbKind>::GetParam()) {}
};

}  // namespace manager_test
