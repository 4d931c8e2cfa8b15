/*
 * Stores one transaction record in a single immediate write transaction. The record is decoded and
 * checked first (storable volume, zero volume, the work-order double check). A connection is then
 * opened, and a replay is looked up by its spool id. The steps that follow are numbering,
 * ordinals, stock, fluid lookup, work order, the row and the id mark, and then the COMMIT. After
 * the commit, the total, the receipts and the forward callback may fail without undoing the
 * record. Failures are sorted into StoreResult values: connection failures retry as
 * ConnectionFailed, other database failures as NotTaken, and data failures or the store's own
 * errors are Refused. State kept across calls is idTableMade_, the host and run id stamped on
 * marks, and the set-aside spool.
 */
#include "services/database/transaction/transaction_store.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "brand/brand.h"
#include "engineclient/computer_name.h"
#include "platform/ini/ini.h"
#include "platform/odbc/db_error.h"
#include "platform/time/clock.h"
#include "services/common/transaction_number.h"
#include "services/database/hubro_settings.h"
#include "services/database/driverlayer/ulx_driver.h"
#include "services/database/request_clock.h"
#include "services/database/transaction/repeat_memory.h"
#include "services/database/transaction/transaction_record.h"
#include "services/database/transaction/transaction_steps.h"
#include "services/database/transaction/work_order_update.h"
#include "services/database/validation/tank_level.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

namespace {

using platform::odbc::Connection;
using platform::odbc::DbError;
using txn::CStatement;

constexpr size_t kSettingSize = 256;
constexpr size_t kSqlTemplateSize = 1024;

// The [ForwardTransaction] values read anew for each transaction.
struct CPerTransactionSettings {
    // Each default equals the default handed to the ini read, so a missing key acts like a fresh
    // struct. Run stores only when enable is not 0, drops zero volumes while allowZero is 0, runs
    // the work-order check when validation is not 0, and trims rows when fifo is above 0.
    int enable = 1;
    int allowZero = 0;
    int validation = 0;
    int fifo = 0;
};

// Read on every Run, so a change in the ini applies from the next record on; each value goes
// through AtoiValue.
CPerTransactionSettings ReadPerTransaction(const std::string& ini) {
    auto value = [&](const char* key, const char* def) {
        return AtoiValue(platform::Ini::GetString("ForwardTransaction", key, def, ini, kSettingSize));
    };
    return {value("Enable", "1"), value("AllowZeroTransaction", "0"), value("Validation", "0"),
            value("FIFO", "0")};
}

// A key in the [SQL] section replaces the built-in statement `def`; the key is missing when the
// default is used.
std::string SqlTemplate(const std::string& ini, const char* key, const char* def) {
    return platform::Ini::GetString("SQL", key, def, ini, kSqlTemplateSize);
}

// The work order of the statements: "%@27" with a split text, else "%@07".
const char* WorkOrderOrdinal(const CHubroSettings& settings) {
    // Example: with an empty splitChar, statements read the work order from ordinal 07; with any
    // split text, from ordinal 27.
    return settings.splitChar.empty() ? "%@07" : "%@27";
}

std::string WithWorkOrder(const char* templ, const CHubroSettings& settings) {
    std::string out = templ;
    // Only the first "%@WO" is replaced, since find stops at the first match. Example:
    // "JobNo='%@WO'" becomes "JobNo='%@07'" when splitChar is empty.
    const size_t at = out.find("%@WO");
    if (at != std::string::npos) out.replace(at, 4, WorkOrderOrdinal(settings));
    return out;
}

// The row took another number than the one predicted: another writer's row
// came between the numbering and the insert.
struct CNumberTaken {
    // T as NumberTransaction gave it; real is what InsertedNumber read back after the insert.
    uint32_t predicted;
    uint32_t real;
};

// The number the database gave the row just inserted on this connection.
// Nothing when the database cannot tell (a server table without its row id).
std::optional<uint32_t> InsertedNumber(Connection& db) {
    try {
        // SQLite gives the rowid of this connection's last insert. A server is asked for the
        // TransactionNo of the row LAST_INSERT_ID names, so this works only where the table has
        // that rowid column.
        const std::string number =
            db.IsSqlite() ? db.QueryValue("SELECT last_insert_rowid()")
                          : db.QueryValue("SELECT TransactionNo FROM FluidTransactions WHERE "
                                          "rowid=LAST_INSERT_ID()");
        return static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 10));
    } catch (const DbError& e) {
        // Only a data failure ends as "unknown" (nullopt); any other failure leaves the insert's
        // inner try and, through the outer catch, reaches Run, which rolls the whole record back.
        txn::RethrowUnlessDataFailure(e);
        txn::LogDbError("Read the stored row's TransNo", e);
    }
    return std::nullopt;
}

// The numbering (step 2): T, the highest TransactionNo plus 1, or 1.
uint32_t NumberTransaction(Connection& db, support::CExtFormat& fmt) {
    uint32_t t = 1;
    try {
        // The helper's own statements are logged in the same 's' form that txn::Execute uses.
        t = svc::NextTransactionNumber(db, "TransNo", [](const std::string& statement) {
            support::LogPrintfAsync('s', "HubroS-FWT: %s", statement.c_str());
        });
    } catch (const DbError& e) {
        // A data failure falls back to 1; an unreachable or locked database still aborts the
        // record.
        txn::RethrowUnlessDataFailure(e);
        support::LogPrintfAsync('*', "HubroS-FWT: Last Transaction Query DB -> e[CDBException] c[%d] t[%s]",
                                e.ReturnCode(), e.Text().c_str());
        t = 1;
    }
    // Ordinal 01 carries T into every later template as %@01 (log lines, the sphere update, the
    // receipts).
    fmt.SetLong("01", static_cast<int32_t>(t));
    return t;
}

void UpdateStock(Connection& db, support::CExtFormat& fmt, ITransactionLookups& lookups,
                 unsigned tank, const std::string& ini) {
    try {
        const CStatement mode = txn::Statement(
            fmt, SqlTemplate(ini, "FTArtikelNumberFluidNameSQL",
                             "SELECT NumericUpdate FROM Fluid WHERE TankNo='%@06'"));
        // A stock mode of "0" turns the stock update off for this tank; any other text lets it
        // run.
        const std::string stockMode = txn::QueryValue(db, mode, "NumericUpdate");
        const std::string tankType = lookups.GetTankType(db, tank);
        // Analog tanks are never booked. Waste tanks add the dispensed volume (%@09, two decimals)
        // to Stock, and fresh tanks subtract it. Example: 12.5 dispensed from a fresh tank with
        // Stock 100 leaves 87.5.
        if (!IsAnalogTankType(tankType) && stockMode != "0") {
            const bool waste = IsWasteTankType(tankType);
            const CStatement update = txn::Statement(
                fmt, SqlTemplate(ini, "FTUpdateFluidSQL",
                                 waste ? "UPDATE Fluid SET Stock=Stock+%.2@09 WHERE TankNo='%@06' "
                                       : "UPDATE Fluid SET Stock=Stock-%.2@09 WHERE TankNo='%@06' "));
            // Logged here by hand because the update runs through db.Execute directly, not through
            // txn::Execute.
            support::LogPrintfAsync('s', "HubroS-FWT: %s", update.LogText().c_str());
            const std::string volume = fmt.Format("%@09");
            support::LogPrintfAsync('i',
                                    waste ? "HubroS-FWT: Update tank level: Waste fluid ADDED %s to stock"
                                          : "HubroS-FWT: Update tank level: Fresh fluid SUBTRACTED %s from stock",
                                    volume.c_str());
            db.Execute(update.Sql(), update.Params());
        } else if (IsAnalogTankType(lookups.GetTankType(db, tank))) {
            support::LogPrintfAsync('i', "HubroS-FWT: Tank has analog sensor. -> NO stock update is done.");
        } else {
            support::LogPrintfAsync('i', "HubroS-FWT: UpdateStock is set to [%s]. -> NO stock update is done.",
                                    stockMode.c_str());
        }
    } catch (const DbError& e) {
        // A data failure only costs the stock booking, and the record goes on. Other failures
        // leave to Run and roll back every step.
        txn::RethrowUnlessDataFailure(e);
        txn::LogDbError(fmt.Format("Update tank level: TransNo[%@01] JobNo[%@07] DVolume[%.2@09] Tank[%@06]"), e);
    } catch (const support::MsgError& e) {
        txn::LogFormatError("Update tank level: TransNo[%@01] JobNo[%@07] DVolume[%.2@09] Tank[%@06]", e.Text());
    }
}

// Fills ordinals 21 to 23 so later templates still format. Because "Name Not found" and "PartNo
// Not found" are not empty, StoreRow still writes the FluidName and FluidArtikelNumber columns,
// with these texts.
void SetFluidNotFound(support::CExtFormat& fmt) {
    fmt.SetString("21", "Name Not found");
    fmt.SetDouble("22", 0.0);
    fmt.SetString("23", "PartNo Not found");
}

void LookUpFluid(Connection& db, support::CExtFormat& fmt, const std::string& ini) {
    // Holds the template's key until the statement is built, then its log text, so a failure line
    // names the step reached.
    std::string current = "FTArtikelNumberFluidNameSQL";
    try {
        const CStatement st = txn::Statement(
            fmt, SqlTemplate(ini, "FTArtikelNumberFluidNameSQL",
                             "SELECT ArtikelNumber,FluidName,Stock FROM Fluid WHERE TankNo='%@06'"));
        current = st.LogText();
        const platform::odbc::Row row = txn::QueryRow(db, st);
        const std::string part = row.Get("ArtikelNumber");
        const std::string name = row.Get("FluidName");
        // An empty or non-numeric Stock gives 0 through strtod.
        const double stock = txn::StrtodValue(row.Get("Stock"));
        fmt.SetString("23", part);
        fmt.SetString("21", name);
        fmt.SetDouble("22", stock);
    } catch (const DbError& e) {
        txn::RethrowUnlessDataFailure(e);
        txn::LogDbError(current, e);
        // Only a data failure or a template that cannot be formatted falls back to the
        // placeholders; any other database failure leaves the step.
        SetFluidNotFound(fmt);
    } catch (const support::MsgError& e) {
        txn::LogFormatError(current, e.Text());
        SetFluidNotFound(fmt);
    }
}

// Handed over as every line of the record's handling is: a line written at
// once would wait behind the log writer's lock while the module waits for its
// answer.
void LogCheck(const support::CExtFormat& fmt, const char* templ) {
    try {
        support::LogPrintfAsync('i', "%s", fmt.Format(templ).c_str());
    } catch (const support::MsgError& e) {
        // When the values cannot be formatted, the raw template is logged with the error.
        txn::LogFormatError(templ, e.Text());
    }
}

// The insert, its verification, the sphere number and the trim (step 6).
// True when the insert failed on its data: the row alone is missing.
bool StoreRow(Connection& db, support::CExtFormat& fmt, const CHubroSettings& settings, uint32_t t,
              int fifo, const std::function<void()>& beforeInsert) {
    std::string current;
    bool rowRefused = false;
    try {
        // The column list and the value list are built in step, so each optional column adds its
        // name and its value at the same position.
        std::string columns = "[Date],";
        std::string values = "'%@10-%@12-%@13 %@14:%@15:%@16',";
        // User columns are written only when ordinal 03 is not "0", and work-order columns only
        // when 07 is not empty. Example: user 0, no job and a fluid found give
        // [Date],[ReelNo],[FluidNo],[FluidName],[FluidArtikelNumber] and then the volume columns.
        if (fmt.Format("%@03") != "0") {
            columns += "[UserID],[UserName],";
            values += "'%@03','%@04',";
        }
        if (!fmt.Format("%@07").empty()) {
            columns += "[JobNo],[LineNo],";
            // The JobNo value is the same ordinal that WorkOrderOrdinal picks for the other
            // statements, so the row and later lookups use one work-order text.
            values += std::string("'") + WorkOrderOrdinal(settings) + "','%@17',";
        }
        columns += "[ReelNo],[FluidNo],";
        values += "'%@05','%@06',";
        if (!fmt.Format("%@21").empty()) {
            columns += "[FluidName],";
            values += "'%@21',";
        }
        if (!fmt.Format("%@23").empty()) {
            columns += "[FluidArtikelNumber],";
            values += "'%@23',";
        }
        columns += "[Req Volume],[Disp Volume],[StopCode],[Preselect],[Afterrun]";
        // The requested volume is formatted with two decimals, while the dispensed volume is
        // written as %@09 prints it, the same reading the zero check uses.
        values += "%.2@08,%@09,'%@0E','%@0D','%@0C'";
        const CStatement insert =
            txn::Statement(fmt, "INSERT INTO FluidTransactions (" + columns + ") VALUES (" + values + ")");
        current = insert.LogText();
        bool inserted = false;
        try {
            // Runs just before the insert; Run passes a lambda that moves the stage to Insert.
            beforeInsert();
            txn::Execute(db, insert);
            // inserted is set before the number check. A CNumberTaken is neither DbError nor
            // MsgError, so it passes every catch here and Run rolls the whole record back and
            // returns NotTaken.
            inserted = true;
            // The number that is logged, marked, printed and forwarded is the row's own.
            if (const std::optional<uint32_t> real = InsertedNumber(db); real && *real != t)
                throw CNumberTaken{t, *real};
            support::LogPrintfAsync(
                'i', "HubroS-FWT: %s -> SUCCESS",
                fmt.Format(WithWorkOrder("Add transaction: TransNo[%@01] WorkOrder[%@WO] LineNo[%@17] "
                                         "PartNo[%@23] DVolume[%.2@09]",
                                         settings))
                    .c_str());
        } catch (const DbError& e) {
            txn::RethrowUnlessDataFailure(e);
            txn::LogDbError(insert.LogText(), e);
            support::LogPrintfAsync('*', "HubroS-FWT: Database could not be updated for TransNo[%d]",
                                    static_cast<int>(t));
            // Only the row is missing; stock and work order stay booked in this transaction, and
            // Run commits and then sets the record aside.
            rowRefused = true;
        }

        // Verification only logs. A mismatch or a failed query never changes what is stored, and
        // the date must match the inserted text exactly.
        if (settings.transNoVerification == "1") {
            const CStatement verify = txn::Statement(
                fmt, WithWorkOrder("SELECT TransactionNo FROM FluidTransactions WHERE JobNo='%@WO' AND "
                                   "LineNo='%@17' AND Date='%@10-%@12-%@13 %@14:%@15:%@16'",
                                   settings));
            try {
                support::LogPrintfAsync('e', "HubroS-FWT: %s", verify.LogText().c_str());
                const std::string real = db.QueryRow(verify.Sql(), verify.Params()).Get("TransactionNo");
                const auto r = static_cast<uint32_t>(std::strtoul(real.c_str(), nullptr, 0));
                if (r == t)
                    support::LogPrintfAsync('e', "HubroS-FWT: Transaction verification ObtainedTransNo[%d] RealTransNo[%d] -> SUCCESS",
                                            static_cast<int>(t), static_cast<int>(r));
                else
                    support::LogPrintfAsync('*', "HubroS-FWT: Transaction verification ObtainedTransNo[%d] RealTransNo[%d] -> FAILED",
                                            static_cast<int>(t), static_cast<int>(r));
            } catch (const DbError& e) {
                txn::RethrowUnlessDataFailure(e);
                support::LogPrintfAsync('*', "HubroS-FWT: Transaction verification [%s] -> e[CDBException] c[%d] t[%s]",
                                        verify.LogText().c_str(), e.ReturnCode(), e.Text().c_str());
                support::LogPrintfAsync('*', "HubroS-FWT: Transaction verification could not be done for TransNo[%d] -> NOT_VERIFIED",
                                        static_cast<int>(t));
            }
        }

        // T is the number the row really has (read back after the insert).
        // Without a row there is nothing to mark.
        if (inserted) {
            // Runs only after an insert that succeeded, with T checked against the row's own
            // number. A data failure here is read as a table without SphereNo and logged at '.'.
            const CStatement sphere =
                txn::Statement(fmt, "UPDATE FluidTransactions SET SphereNo='%@02' WHERE TransactionNo=%@01");
            try {
                txn::Execute(db, sphere);
                support::LogPrintfAsync('i', "HubroS-FWT: %s ->  SUCCESS", sphere.LogText().c_str());
            } catch (const DbError& e) {
                txn::RethrowUnlessDataFailure(e);
                txn::LogDbError(sphere.LogText(), e);
                support::LogPrintfAsync('.', "HubroS-FWT: Database does not support SphereNo in transaction table");
            }
        }

        // A FIFO of 0 or below keeps every row.
        const long long d = static_cast<long long>(t) - fifo;
        // Computed in long long so a small T does not wrap. Example: T 1050 and FIFO 1000 delete
        // TransactionNo up to 50; T 900 gives d -100 and nothing is deleted.
        if (fifo > 0 && d > 0) {
            CStatement trim;
            trim.Template(fmt, "DELETE FROM FluidTransactions WHERE TransactionNo<=" + std::to_string(d));
            current = trim.LogText();
            txn::Execute(db, trim);
        }
    } catch (const DbError& e) {
        // A data failure outside the insert (verification aside) is logged with the record's
        // ordinals. If those cannot be formatted, it is logged with the last statement's text
        // instead.
        txn::RethrowUnlessDataFailure(e);
        try {
            txn::LogDbError(fmt.Format("Add transaction: TransNo[%@01] JobNo[%@07] PartNo[%@23] DVolume[%.2@09]"), e);
        } catch (const support::MsgError&) {
            txn::LogDbError(current, e);
        }
    } catch (const support::MsgError& e) {
        support::LogPrintfAsync('*', "%s -> e[CString] %s", current.c_str(), e.Text().c_str());
    }
    // False also when the record failed before the insert statement ran; only the catch around the
    // insert sets it.
    return rowRefused;
}

// Whether the dispensed volume, printed with "%@09" and read back, is 0: the
// storage check's own reading of it.
bool PrintsAsZero(double volume) {
    // A volume that %@09 prints as zero (for example one too small for the printed digits) counts
    // as zero, even when the double is not exactly 0.
    support::CExtFormat fmt;
    fmt.SetDouble("09", volume);
    return txn::StrtodValue(fmt.Format("%@09")) == 0.0;
}

// The total (step 7): "31", the volume of the work order and part number.
void SetTotal(Connection& db, support::CExtFormat& fmt, const CHubroSettings& settings) {
    // Preset so that a failed or empty sum still leaves 31 at 0 for the receipts. Every DbError is
    // swallowed here, data or not, because the total runs only after the record is stored.
    fmt.SetDouble("31", 0.0);
    std::string current = "Total";
    try {
        const CStatement st = txn::Statement(
            fmt, WithWorkOrder("SELECT Sum([Disp Volume]) AS DVolumeTotal FROM FluidTransactions WHERE "
                               "JobNo='%@WO' AND FluidArtikelNumber='%@23'",
                               settings));
        current = st.LogText();
        support::LogPrintfAsync('s', "HubroS-FWT: %s", st.LogText().c_str());
        // No row leaves 31 at 0; a NULL sum reads through strtod as 0 too.
        if (auto row = db.QueryFirstRow(st.Sql(), st.Params()))
            fmt.SetDouble("31", txn::StrtodValue(row->Get("DVolumeTotal")));
    } catch (const DbError& e) {
        txn::LogDbError(current, e);
    } catch (const support::MsgError& e) {
        txn::LogFormatError(current, e.Text());
    }
}

// A wait that ran out (the request's clock, a lock, a statement), as against a
// database that could not be reached or failed in itself.
bool TimedOut(const DbError& e) {
    // A negative deadline means no request clock is running, and only the error itself then
    // decides.
    if (CRequestClock::Deadline() >= 0) {
        const int64_t left = CRequestClock::RemainingMs();
        if (left == 0) return true;
        // A server connection's reads are bounded by the whole seconds that were left
        // when it connected, so its read time-out ends a wait up to a second before the
        // clock does, and the driver tells it as a lost connection. A connection really
        // lost in that last second is taken for a wait that ran out too.
        if (left < 1000 && !e.DuringConnect() && platform::odbc::IsConnectionFailure(e)) return true;
    }
    // HYT00 and HYT01 are the ODBC states for an expired query or connection time-out.
    if (e.SqlState() == "HYT00" || e.SqlState() == "HYT01") return true;
    if (e.SqliteNative()) {
        // The low byte of a SQLite extended result code is its primary code.
        const long primary = e.NativeError() & 0xFF;
        return primary == 5 || primary == 6;  // busy, locked
    }
    return e.NativeError() == 1205;  // lock-wait time-out
}

}  // namespace

// Each store gets a fresh run id, so marks written by this object can be told apart from those of
// another run until SetRun replaces the host and id.
CTransactionStore::CTransactionStore(const CServiceContext& context, ITransactionLookups& lookups,
                                     ITransactionFollowUp& followUp, CTransactionSpool& setAside)
    : context_(context),
      lookups_(lookups),
      followUp_(followUp),
      setAside_(setAside),
      host_(engine::HostName()),
      runId_(CTransactionSpool::NewId()) {}

void CTransactionStore::SetRun(std::string host, std::string runId) {
    host_ = std::move(host);
    runId_ = std::move(runId);
}

// Opens its own connection for the question. A database failure is not caught here, so it reaches
// the caller, and the record is compared by its hex text.
std::optional<CStoredMark> CTransactionStore::NewestMarkOfAnotherRun(std::span<const uint8_t> record) {
    Stage(StoreStage::Marks);
    Connection db(context_.connectionText, RequestConnectOptions());
    return hubro::NewestMarkOfAnotherRun(db, RecordHex(record), host_, runId_);
}

CStoredMark CTransactionStore::Mark(std::span<const uint8_t> record, time_t received, const std::string& id,
                                    const std::string& transNo, const CCallbackFacts& callback,
                                    bool forward) const {
    // Example: with moduleWaitMs 5000 and a margin M, a callback begun more than 5000−M ms ago is
    // marked late, even when the caller did not flag it.
    bool late = callback.late;
    // Written before the COMMIT; the forward comes after the answer, so only the
    // callback's own time counts.
    if (callback.beganMs >= 0)
        late = late || platform::NowMs() - callback.beganMs > context_.settings.moduleWaitMs - kLateAnswerMarginMs;
    // Without a callback wall time, the arrival second is turned into milliseconds: 1700000000 s
    // gives 1700000000000 ms.
    const int64_t wallMs = callback.beganWallMs >= 0 ? callback.beganWallMs : static_cast<int64_t>(received) * 1000;
    return {id, received, transNo, RecordHex(record), wallMs, host_, runId_, late, forward};
}

bool CTransactionStore::MakeIdTable() {
    try {
        // A failure leaves idTableMade_ as it was, so the value returned may still be true from an
        // earlier success; while it is false, Run tries again on its own connection.
        Connection db(context_.connectionText, RequestConnectOptions());
        MakeIdTableOn(db);
        idTableMade_ = true;
    } catch (const DbError& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Make table [%s] -> e[CDBException] c[%d] t[%s]", kSpoolTable,
                                e.ReturnCode(), e.Text().c_str());
    }
    return idTableMade_;
}

void CTransactionStore::ForgetIdsBefore(time_t cutoff) {
    // A forward still owed is kept with its mark, however old.
    const std::string sql = std::string("DELETE FROM ") + kSpoolTable + " WHERE Stored < ? AND (ForwardState IS NULL OR "
                            "ForwardState='" + kForwardDone + "')";
    // The cutoff is bound as a text parameter. Rows with a forward owed, begun or to be repeated
    // stay whatever their age, and the count deleted is logged.
    try {
        Connection db(context_.connectionText, RequestConnectOptions());
        const long long n = db.Execute(sql, {std::to_string(cutoff)});
        support::LogPrintfAsync('.', "HubroS-FWT: Stored transaction ids before [%lld] -> %lld forgotten",
                                static_cast<long long>(cutoff), n);
    } catch (const DbError& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: %s -> e[CDBException] c[%d] t[%s]", sql.c_str(),
                                e.ReturnCode(), e.Text().c_str());
    }
}

StoreResult CTransactionStore::Store(std::span<const uint8_t> record, time_t received,
                                     const std::string& id, bool replay, bool replayPrints,
                                     CStoreOutcome* outcome, const CCallbackFacts& callback) {
    // Callers that pass no outcome get a local one, so Run can always write through the reference;
    // the outcome is reset before each try.
    CStoreOutcome ignored;
    CStoreOutcome& out = outcome ? *outcome : ignored;
    out = {};
    try {
        // An empty id gets a fresh one, so the mark and any set-aside entry carry an id even for a
        // record that never passed the spool.
        return Run(record, received, id.empty() ? CTransactionSpool::NewId() : id, replay,
                   replayPrints, out, callback);
    } catch (const support::MsgError& e) {
        // Our own failures (a record too short, a template that cannot be
        // formatted) come again on every try.
        support::LogPrintfAsync('*', "HubroS-FWT: ProcessForwardTransaction -> e[CString] %s", e.c_str());
        return StoreResult::Refused;
    } catch (const std::exception& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: ProcessForwardTransaction -> e[%s]", e.what());
    } catch (...) {
        support::LogPrintfAsync('*', "HubroS-FWT: ProcessForwardTransaction -> e[unexpected failure]");
    }
    return StoreResult::NotTaken;  // out of memory and the like: worth another try
}

// Used for a dispensed volume that cannot be stored, before any connection is opened. Only when
// the set-aside file cannot be written is the result NotTaken, which keeps the record to be tried
// again.
StoreResult CTransactionStore::KeepAside(std::span<const uint8_t> record, time_t received,
                                         const std::string& spoolId, const std::string& volume) {
    const CSpoolEntry entry = MakeSpoolEntry(record, received, spoolId);
    try {
        setAside_.SetAside(entry);
    } catch (const support::MsgError& e) {
        support::LogPrintfAsync(
            '*', "HubroS-FWT: Transaction [%s] dispensed volume [%s] not storable -> e[CString] %s",
            entry.id.c_str(), volume.c_str(), e.c_str());
        return StoreResult::NotTaken;
    }
    support::LogPrintfAsync(
        '*', "HubroS-FWT: Transaction [%s] dispensed volume [%s] not storable -> SET ASIDE in [%s]",
        entry.id.c_str(), volume.c_str(), setAside_.SetAsidePath().c_str());
    return StoreResult::KeptAside;
}

void CTransactionStore::SetAsideRow(std::span<const uint8_t> record, time_t received,
                                    const std::string& spoolId, uint32_t t) {
    // The transaction is already committed here, so a failed set-aside is only logged and the
    // result stays Done.
    const CSpoolEntry entry = MakeSpoolEntry(record, received, spoolId);
    try {
        setAside_.SetAside(entry);
        support::LogPrintfAsync(
            '*',
            "HubroS-FWT: TransNo[%d] transaction [%s] row not stored -> SET ASIDE in [%s] "
            "-> row only: stock, work order and receipts already done, forwarding owed",
            static_cast<int>(t), entry.id.c_str(), setAside_.SetAsidePath().c_str());
    } catch (const support::MsgError& e) {
        support::LogPrintfAsync(
            '*', "HubroS-FWT: TransNo[%d] transaction [%s] row not stored -> e[CString] %s",
            static_cast<int>(t), entry.id.c_str(), e.c_str());
    }
}

void CTransactionStore::SetOrdinals(Connection& db, support::CExtFormat& fmt,
                                    const CTransactionRecord& decoded, time_t received) {
    // Both names are looked up on the record's own connection, so inside Run they are read within
    // the write transaction.
    const COperator op{lookups_.GetEmployeNumberUlx(db, decoded.userId),
                       lookups_.GetUserName(db, decoded.userId)};
    const char* group = BrandGetProductGroupName();
    // A missing product group is passed on as an empty text.
    SetRecordOrdinals(fmt, decoded, op, context_.settings.splitChar, received, group ? group : "");
}

void CTransactionStore::QueueReceipts(Connection& db, const support::CExtFormat& fmt, bool replay,
                                      bool replayPrints) {
    // A replay prints only when the caller allows it; otherwise the receipt printed on the first
    // try is not repeated.
    if (replay && !replayPrints) {
        support::LogPrintfAsync('p', "HubroS-FWT: TransNo[%s] replayed from the spool -> no receipt printed",
                                fmt.Format("%@01").c_str());
        return;
    }
    // Runs as a follow-up step, so a failed receipt is logged and never undoes the record.
    txn::FollowUpStep("Receipts", [&] { followUp_.QueueReceipts(db, fmt); });
}

// Rebuilds the values of a record already stored under transNo, without booking stock or the work
// order again: only the ordinals, the fluid lookup and the total. Used for reprints of a replay
// and for forwards.
support::CExtFormat CTransactionStore::StoredValues(Connection& db, const CTransactionRecord& decoded, time_t received,
                                                    const std::string& transNo) {
    support::CExtFormat fmt;
    fmt.SetLong("01", AtoiValue(transNo));
    SetOrdinals(db, fmt, decoded, received);
    if (decoded.tankNo != 0) {
        LookUpFluid(db, fmt, context_.iniFile);
    } else {
        SetFluidNotFound(fmt);
    }
    txn::FollowUpStep("Total", [&] { SetTotal(db, fmt, context_.settings); });
    return fmt;
}

support::CExtFormat CTransactionStore::ForwardValues(Connection& db, const COwedMark& mark) {
    // The record comes back from the mark's hex text and is decoded again, with the arrival time
    // kept in the mark.
    const std::vector<uint8_t> record = RecordBytes(mark.recordHex);
    return StoredValues(db, DecodeTransactionRecord(record), mark.received, mark.transNo);
}

void CTransactionStore::AlreadyStored(Connection& db, const CTransactionRecord& decoded, time_t received,
                                      const std::string& id, const platform::odbc::Row& seen, bool replayPrints) {
    const std::string transNo = seen.Get("ForwardTransNo");
    const std::string state = seen.Get("ForwardState");
    // A mark written for a record refused by the job check carries an empty transNo (see Run), so
    // a replay of it prints no receipt.
    const bool owed = state == kForwardOwed || state == kForwardBegun || state == kForwardAgain;
    // Its lost try printed nothing: the COMMIT's answer is lost before the
    // receipts. Which replay may print is known in memory only, so a restart
    // prints nothing again.
    if (replayPrints && !transNo.empty()) QueueReceipts(db, StoredValues(db, decoded, received, transNo), true, true);
    // Closed before the forward callback, so the callback never runs while this connection is
    // open.
    db.Close();
    if (!owed) {
        support::LogPrintfAsync('i', "HubroS-FWT: Spooled transaction [%s] is already stored -> SKIPPED", id.c_str());
        return;
    }
    support::LogPrintfAsync('i', "HubroS-FWT: Spooled transaction [%s] is already stored as TransNo[%s] -> "
                            "not stored again, its forward owed",
                            id.c_str(), transNo.c_str());
    // No values are passed here, unlike the path in Run; only the id and the stored TransNo go to
    // the callback.
    if (forward_) forward_({id, transNo, std::nullopt});
}

StoreResult CTransactionStore::Run(std::span<const uint8_t> record, time_t received,
                                   const std::string& id, bool replay, bool replayPrints,
                                   CStoreOutcome& outcome, const CCallbackFacts& callback) {
    // A record too short to decode throws MsgError here, which Store turns into Refused.
    const CTransactionRecord decoded = DecodeTransactionRecord(record);
    if (!decoded.DispensedVolumeStorable())
        return KeepAside(record, received, id, decoded.DispensedVolumeAsReceived());
    const CHubroSettings& settings = context_.settings;

    // The storage checks decide on the record alone. The second work-order
    // check may ask dealer-system drivers over a network: its verdict is taken
    // before the write lock, so other writers never wait behind it.
    const CPerTransactionSettings per = ReadPerTransaction(context_.iniFile);
    // Zero is checked only while zero volumes are not allowed; with allowZero set, any volume goes
    // on.
    const bool zero = per.allowZero == 0 && PrintsAsZero(decoded.DispensedVolume());
    bool jobRefused = false;
    // The double check runs only for a record that would be stored: enabled, not zero, with
    // validation on.
    if (per.enable != 0 && !zero && per.validation != 0) {
        CJobCheck check;
        {
            // A driver may be busy with a forward: a module that waits gets its
            // answer in time, the record then waits in the spool.
            std::optional<driverlayer::CLockWaitBound> bound;
            // The bound exists only while CheckJob runs. It is set only when a module waits for
            // the answer and the clock has a deadline, and its value is the time left minus the
            // late margin.
            if (callback.beganMs >= 0 && CRequestClock::RemainingMs() >= 0)
                bound.emplace(CRequestClock::RemainingMs() - kLateAnswerMarginMs);
            check = lookups_.CheckJob(decoded.jobText);
        }
        // A driver that stayed busy past the time left gives NotTaken with timedOut set, so the
        // record waits in the spool and the module is answered in time.
        if (check.verdict == CJobCheck::Verdict::Failed && check.driverWaitRanOut) {
            support::LogPrintfAsync('*', "HubroS-FWT: JobNo[%s] t[Double check of jobno not done: a dealer-system driver "
                                    "was busy past the time left] -> NOT STORED",
                                    decoded.jobText.c_str());
            outcome.timedOut = true;
            return StoreResult::NotTaken;
        }
        if (check.verdict == CJobCheck::Verdict::Failed) {
            // Nothing is booked yet: the record waits as for a store that failed.
            support::LogPrintfAsync('*', "HubroS-FWT: JobNo[%s] t[Double check of jobno not done: the database failed] -> NOT STORED",
                                    decoded.jobText.c_str());
            // Without a database error to go by, the failure is treated as a connection failure. A
            // non-connection error gives NotTaken.
            if (check.failure) {
                outcome.timedOut = TimedOut(*check.failure);
                if (!IsConnectionFailure(*check.failure)) return StoreResult::NotTaken;
            }
            return StoreResult::ConnectionFailed;
        }
        // NotValid does not stop the store: Run still numbers, books and commits the mark, but
        // writes no row.
        jobRefused = check.verdict == CJobCheck::Verdict::NotValid;
    }

    // Kept in an optional so a failed connect is caught and classified on its own, before any
    // transaction exists.
    std::optional<Connection> db;
    try {
        db.emplace(context_.connectionText, RequestConnectOptions());
    } catch (const DbError& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Connect DB -> e[CDBException] c[%d] t[%s]",
                                e.ReturnCode(), e.Text().c_str());
        outcome.timedOut = TimedOut(e);
        return IsConnectionFailure(e) ? StoreResult::ConnectionFailed : StoreResult::NotTaken;
    }

    support::CExtFormat fmt;
    uint32_t t = 0;
    bool rowRefused = false;
    try {
        // Made at start; a database that was down then, or lost the table since, gets it here.
        if (!idTableMade_) {
            MakeIdTableOn(*db);
            idTableMade_ = true;
        }
        // One write transaction from the numbering to the trim: no other
        // writer can take the number between the query and the insert.
        Stage(StoreStage::Begin);
        // The immediate mode takes the write lock at BEGIN, before the numbering query.
        db->BeginTransaction(platform::odbc::TransactionMode::Immediate);
        // A replayed id found among the marks is already stored. Nothing is booked; the lock is
        // released and the stored TransNo is reported.
        if (replay) {
            const std::optional<platform::odbc::Row> seen = db->QueryFirstRow(
                std::string("SELECT ForwardTransNo, ForwardState FROM ") + kSpoolTable + " WHERE SpoolId=?", {id});
            if (seen) {
                db->Rollback();
                outcome.transNo = static_cast<uint32_t>(AtoiValue(seen->Get("ForwardTransNo")));
                AlreadyStored(*db, decoded, received, id, *seen, replayPrints);
                return StoreResult::AlreadyStored;
            }
        }

        // Numbering happens after BEGIN, so the number is taken under the write lock;
        // InsertedNumber still checks it after the insert.
        t = NumberTransaction(*db, fmt);
        outcome.transNo = t;
        Stage(StoreStage::Numbered);
        SetOrdinals(*db, fmt, decoded, received);

        // Tank 0 skips the stock, the fluid lookup and the work order, and only the placeholders
        // are set.
        if (decoded.tankNo != 0) {
            UpdateStock(*db, fmt, lookups_, decoded.tankNo, context_.iniFile);
            LookUpFluid(*db, fmt, context_.iniFile);
            if (settings.updateJobTable == "1") UpdateWorkOrder(*db, fmt, settings);
        } else {
            SetFluidNotFound(fmt);
        }

        // Stock and work order are already booked at this point. A record not stored because it is
        // disabled or zero still commits its mark, with T and forward true.
        bool store = true;
        if (per.enable == 0) {
            LogCheck(fmt, "HubroS-FWT: TransNo[%@01] JobNo[%@07] t[Forward Transaction Not Enabled]");
            store = false;
        } else if (zero) {
            LogCheck(fmt, "HubroS-FWT: TransNo[%@01] JobNo[%@07] t[Removing NULL Transaction]");
            store = false;
        } else if (jobRefused) {
            LogCheck(fmt, "HubroS-FWT: TransNo[%@01] JobNo[%@07] t[Error while double checking jobno]");
            // Neither forwarded nor printed: its answer follows the COMMIT.
            MarkStored(*db, Mark(record, received, id, "", callback, false));
            // The empty transNo in this mark makes a later replay of the same id print no receipt
            // in AlreadyStored.
            Stage(StoreStage::Commit);
            db->Commit();
            return StoreResult::Done;
        }
        // A row refused for its data still lets the mark and the bookings commit; the row is set
        // aside after the COMMIT.
        if (store)
            rowRefused =
                StoreRow(*db, fmt, settings, t, per.fifo, [this] { Stage(StoreStage::Insert); });
        // The mark commits with the row in one transaction, which is how a replay finds the
        // SpoolId and stores nothing twice.
        MarkStored(*db, Mark(record, received, id, std::to_string(t), callback, true));
        Stage(StoreStage::Commit);
        db->Commit();
        Stage(StoreStage::Committed);
    } catch (const CNumberTaken& n) {
        // Closing rolls back the numbering, bookings and row together; NotTaken lets the record be
        // tried again with a new number.
        db->Close();
        support::LogPrintfAsync('*', "HubroS-FWT: TransNo[%d] taken by another writer -> row numbered [%d] ROLLED BACK",
                                static_cast<int>(n.predicted), static_cast<int>(n.real));
        return StoreResult::NotTaken;
    } catch (const CIdNotKept& k) {
        db->Close();
        // Cleared so the next Run creates the id table again before it stores.
        idTableMade_ = false;
        support::LogPrintfAsync('*', "HubroS-FWT: Transaction [%s] id not kept -> e[CDBException] c[%d] t[%s] -> ROLLED BACK",
                                id.c_str(), k.error.ReturnCode(), k.error.Text().c_str());
        return StoreResult::NotTaken;
    } catch (const DbError& e) {
        db->Close();  // rolls back every step of this record
        outcome.timedOut = TimedOut(e);
        // Connection failures give ConnectionFailed and other failures give NotTaken, both worth a
        // retry. A data failure that reached here comes from a step without its own handling and
        // gives Refused.
        switch (platform::odbc::ClassifyFailure(e)) {
            case platform::odbc::FailureKind::Connection:
                support::LogPrintfAsync('*', "HubroS-FWT: Store transaction -> e[CDBException] c[%d] t[%s] -> ROLLED BACK",
                                        e.ReturnCode(), e.Text().c_str());
                return StoreResult::ConnectionFailed;
            case platform::odbc::FailureKind::Other:
                support::LogPrintfAsync('*', "HubroS-FWT: Store transaction -> e[CDBException] c[%d] t[%s] -> ROLLED BACK",
                                        e.ReturnCode(), e.Text().c_str());
                return StoreResult::NotTaken;
            case platform::odbc::FailureKind::Data:
                break;
        }
        support::LogPrintfAsync('*', "HubroS-FWT: Store transaction -> e[CDBException] c[%d] t[%s] -> NOT STORED",
                                e.ReturnCode(), e.Text().c_str());
        return StoreResult::Refused;
    }

    // Committed without its row: whoever stores the row later must not book
    // the stock or the work order again.
    if (rowRefused) SetAsideRow(record, received, id, t);

    // The record is stored: what follows may fail but never undoes that.
    txn::FollowUpStep("Total", [&] { SetTotal(*db, fmt, settings); });
    // Uses the same values as the row, including the total just set, with the same replay rule as
    // AlreadyStored.
    QueueReceipts(*db, fmt, replay, replayPrints);
    // Closed before the forward callback, so the forwarding thread gets the values but not this
    // connection.
    db->Close();
    // The module is answered now; the drivers and the script server get the
    // record after that, with these values, from the forwarding thread.
    if (forward_) forward_({id, std::to_string(t), fmt});
    // Done also covers a record not stored because it is disabled or zero, and one whose row was
    // set aside.
    return StoreResult::Done;
}

}  // namespace hubro
