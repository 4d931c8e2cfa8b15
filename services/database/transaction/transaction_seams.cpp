/*
 * Provides the default implementations behind the transaction storage's two interfaces.
 * CDatabaseLookups answers operator and tank questions with queries on the connection the caller
 * passes, and hands the work-order check to a function it stores. CLoggingFollowUp performs no
 * follow-up work and only logs each step. The factory functions return each one through its
 * interface.
 */
#include "services/database/transaction/transaction_seams.h"

#include <cctype>

#include "platform/odbc/db_error.h"
#include "services/database/transaction/transaction_steps.h"
#include "services/database/validation/user_lookup.h"
#include "support/log_writer.h"

namespace hubro {

namespace {

class CDatabaseLookups final : public ITransactionLookups {
public:
    explicit CDatabaseLookups(std::function<CJobCheck(const std::string&)> checkJob)
        : checkJob_(std::move(checkJob)) {}
    std::string GetEmployeNumberUlx(platform::odbc::Connection& db, unsigned userId) override {
        return hubro::GetEmployeNumberUlx(db, static_cast<long>(userId));
    }
    std::string GetUserName(platform::odbc::Connection& db, unsigned userId) override {
        return hubro::GetUserName(db, static_cast<long>(userId));
    }
    std::string GetTankType(platform::odbc::Connection& db, unsigned tankNo) override {
        try {
            support::LogPrintfAsync('s', "VtrS: SELECT TankType FROM Fluid WHERE TankNo='%u'",
                                    tankNo);
            // The tank number is passed as a bound parameter, not pasted into the SQL text.
            auto row = db.QueryFirstRow("SELECT TankType FROM Fluid WHERE TankNo=?",
                                        {std::to_string(tankNo)});
            std::string type = row ? row->Get("TankType") : std::string();
            // The cast to unsigned char keeps toupper defined for bytes above 127.
            for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return type;
        } catch (const platform::odbc::DbError& e) {
            support::LogPrintfAsync('*', "VtrS: TankType [%u] -> e[CDBException] c[%d] t[%s]",
                                    tankNo, e.ReturnCode(), e.Text().c_str());
            // A failure that RethrowUnlessDataFailure lets pass falls through to the empty result.
            // Any other failure leaves this method.
            txn::RethrowUnlessDataFailure(e);
            return {};
        }
    }
    CJobCheck CheckJob(const std::string& job) override {
        // With no function stored, the answer is a default-constructed CJobCheck.
        return checkJob_ ? checkJob_(job) : CJobCheck{};
    }

private:
    std::function<CJobCheck(const std::string&)> checkJob_;
};

class CLoggingFollowUp final : public ITransactionFollowUp {
public:
    void QueueReceipts(platform::odbc::Connection&, const support::CExtFormat& fmt) override {
        Log(fmt, "no receipt queue");
    }
    void Forward(const support::CExtFormat& fmt) override { Log(fmt, "no driver forwarding"); }
    void HandToScriptServer(const support::CExtFormat& fmt) override {
        Log(fmt, "no script server");
    }

private:
    // Exceptions from formatting or logging are swallowed, so none of the three follow-up steps
    // throws from here.
    static void Log(const support::CExtFormat& fmt, const char* what) {
        try {
            support::LogPrintfAsync('i', "HubroS-FWT: TransNo[%s] -> %s",
                                    fmt.Format("%@01").c_str(), what);
        } catch (...) {
        }
    }
};

}  // namespace

std::unique_ptr<ITransactionLookups> MakeDatabaseLookups(
    std::function<CJobCheck(const std::string&)> checkJob) {
    return std::make_unique<CDatabaseLookups>(std::move(checkJob));
}

std::unique_ptr<ITransactionFollowUp> MakeLoggingFollowUp() {
    return std::make_unique<CLoggingFollowUp>();
}

}  // namespace hubro
