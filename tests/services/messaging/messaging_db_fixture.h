#pragma once

// The service's database work on a temporary demo database of either kind
// (SQLite or a MariaDB server), with fake back-ends and a reminder presenter
// that records its offers, a fixed local time, and the test program's log.
// Suites built on it are instantiated over both databases:
//   INSTANTIATE_TEST_SUITE_P(BothDatabases, ContactPassTest, kBothDatabases, DbKindName());

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "services/messaging/service_context.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/server_data_source.h"
#include "tests/fixtures/test_files.h"
#include "tests/support/scoped_test_log.h"

namespace notifex_test {

struct SentMail {
    std::string recipient, subject, body;
};

class RecordingPresenter : public notifex::IReminderPresenter {
public:
    Offer OfferReminder(const notifex::CReminderRequest& request) override {
        offers.push_back(request);
        if (!windows) return Offer::NoWindow;
        return waiting.insert(request.tankText + "/" + request.contactNo).second ? Offer::Queued
                                                                                 : Offer::AlreadyWaiting;
    }
    std::vector<notifex::CReminderRequest> offers;
    std::set<std::string> waiting;
    bool windows = true;
};

using vantor::testing::DbKind;
using vantor::testing::DbKindName;
using vantor::testing::kBothDatabases;

class MessagingDbFixture : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override {
        context_.iniPath = dir_.File("Notifex.ini");
        // What the service connects with: the brand's key made its connection text.
        odbcKey_ = "ODBC;" + vantor::testing::DataSourceText(db_);
        context_.connectText = notifex::MessagingConnectText(odbcKey_);
        context_.reminders = &presenter_;
        context_.localTime = [this] { return now_; };
        now_.tm_year = 124;
        now_.tm_mon = 2;
        now_.tm_mday = 5;
        now_.tm_hour = 8;
        now_.tm_min = 4;
        now_.tm_sec = 9;
        now_.tm_isdst = -1;
        context_.mailBackend.mailIt = [this](const char*, const char* r, const char* s, const char* b, int,
                                             const char*, int, const char*, const char*) {
            mails_.push_back({r, s, b});
            if (mailResults_.empty()) return 0;
            const int code = mailResults_.front();
            mailResults_.pop_front();
            return code;
        };
        context_.probeBackend.probeIt = [this](const notifex::ProbeArguments& a) {
            probeRows_.push_back(std::string(a[4]) + "#" + a[6]);
            return 1;
        };
        support_test::WriteFile(context_.iniPath,
                                "[E-Mail]\nSubject=Tank alert\nGreeting=Dear\n[Continuos]\nSubject=Report\n"
                                "[Site]\nName=North Yard\nAddress=Harbour Road 1\nArea=Demo Town\n");
        db_.Connect().Execute("DELETE FROM FluidContacts");
    }

    int AddContact(const std::string& tank, const std::string& alert, const std::string& method,
                   const std::string& address, int reminder = 0, const std::string& schedule = "",
                   int contactNo = 0) {
        auto c = db_.Connect();
        const std::string number = contactNo ? std::to_string(contactNo) : std::string();
        c.Execute(
            "INSERT INTO FluidContacts (ContactNo, TankNo, AlertType, NotificationMethod, NotificationAddress, "
            "Reminder, TimeSchedule, RecipientName, RecipientOrganization, Message) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, 'Ann', 'Fleet Ltd', 'Please order oil.')",
            {contactNo ? platform::odbc::Param(contactNo) : platform::odbc::Param(nullptr), tank, alert, method,
             address, reminder, schedule});
        return std::stoi(c.QueryValue("SELECT MAX(ContactNo) FROM FluidContacts"));
    }
    void SetTank(const std::string& tank, const std::string& stock, const std::string& min,
                 const std::string& reorder, const std::string& type, const std::string& flag) {
        db_.Connect().Execute("UPDATE Fluid SET Stock=?, Min=?, Reorder=?, TankType=?, MessageFlag=? WHERE TankNo=?",
                              {stock, min, reorder, type, flag, tank});
    }
    // The brand library's key of this database ("ODBC;DSN=..."), as the engine hands it to
    // the service; the server's user and password are the data source's.
    const std::string& OdbcKey() const { return odbcKey_; }
    // Every later MessageHistory row whose cause is `cause` is refused by the database,
    // as a full disk or a lock time-out would refuse it.
    void RefuseHistoryRows(const std::string& cause) {
        db_.Connect().Execute(db_.IsMariaDb()
                                  ? "ALTER TABLE MessageHistory ADD CONSTRAINT RefuseHistory CHECK "
                                    "(MessageCause <> '" +
                                        cause + "')"
                                  : "CREATE TRIGGER RefuseHistory BEFORE INSERT ON MessageHistory "
                                    "WHEN NEW.MessageCause='" +
                                        cause + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }
    std::string Flag(const std::string& tank) {
        return db_.Connect().QueryValue("SELECT MessageFlag FROM Fluid WHERE TankNo=?", {tank});
    }
    // "tank|method|address|time|cause|status" per row, in order.
    std::vector<std::string> History() {
        std::vector<std::string> rows;
        auto c = db_.Connect();
        auto result = c.Query(
            "SELECT TankNo, NotificationMethod, Address, SentTime, MessageCause, Status FROM MessageHistory "
            "ORDER BY MessageNo");
        while (result.Next()) {
            std::string row;
            for (size_t i = 0; i < 6; ++i) row += (i ? "|" : "") + result.GetAt(i);
            rows.push_back(row);
        }
        return rows;
    }

    support_test::ScopedTestLog log_;
    support_test::TempDir dir_;
    vantor::testing::SystemDatabase db_{GetParam(), {.demo = true}};
    std::string odbcKey_;
    notifex::CServiceContext context_;
    RecordingPresenter presenter_;
    std::tm now_{};
    std::vector<SentMail> mails_;
    std::deque<int> mailResults_;
    std::vector<std::string> probeRows_;
};

}  // namespace notifex_test
