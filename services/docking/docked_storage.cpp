/*
 * Stores one transaction record from a docked module. A CStorage built for each call reads the
 * docking settings. Run then opens the database and, inside one immediate write transaction, takes
 * the next transaction number, skips a record whose module number the newest Harbex row of this
 * address already holds, writes the FluidTransactions row and its Harbex row, trims both tables
 * and commits. Each step runs through DbStep under a step name, and stageHook, when set, sees
 * Numbered, Insert, Harbex and Commit in that order.
 */
#include "services/docking/docked_storage.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "engineclient/bcd_volume.h"
#include "platform/odbc/connection.h"
#include "platform/odbc/db_error.h"
#include "services/common/statement.h"
#include "services/common/transaction_number.h"
#include "services/docking/docking_settings.h"
#include "services/docking/pc_lookups.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace docking {

namespace {

using platform::odbc::Connection;
using svc::CStatement;

// The statements that write: four blanks after "Db:".
void LogWrite(const std::string& text) {
    support::LogPrintf('s', "  Db:    %s", text.c_str());
}

class CStorage {
public:
    CStorage(support::CExtFormat& fmt, const CQaModuleState& module, const CQaRecord& record,
             const CDockedStore& store)
        : fmt_(fmt),
          module_(module),
          record_(record),
          store_(store),
          settings_(ReadDockingSettings(store.iniPath)),
          address_(FourDigitHexAddress(module.address)) {}

    CDockedResult Run() {
        // Filled once per Run; every later step works through *db_.
        db_.emplace(DbStep("opening database", [&] { return Connection(store_.connectionText); }));
        // One write transaction from the numbering to the last trim: the
        // database service's storage takes the same lock, so the two never
        // share a number, and a failure anywhere leaves no row behind.
        const uint32_t t = DbStep("creating transaction number", [&] {
            // The write transaction is begun before the number is read, and Numbered is staged
            // only after the number is taken.
            db_->BeginTransaction(platform::odbc::TransactionMode::Immediate);
            const uint32_t next = svc::NextTransactionNumber(*db_, "MaxTransactionNo", LogDbLookUp);
            Stage(DockStage::Numbered);
            return next;
        });
        // Checked inside the locked transaction after numbering. On a match the transaction is
        // rolled back, so no row is ever written under t.
        if (const std::optional<uint32_t> earlier = StoredBefore()) {
            DbStep("checking Harbex info", [&] {
                db_->Rollback();
                return 0;
            });
            support::LogPrintf(
                'i', "%s:   -> Transaction[%u] is already stored as Transaction[%u] -> SKIPPED",
                address_.c_str(), record_.number, *earlier);
            // false together with the earlier number tells the caller the record was not stored
            // again.
            return {false, *earlier};
        }
        const std::string number = std::to_string(t);
        // Fluid name and part number both start as the %@21 text, and both are replaced only when
        // the lookup is on and returns a fluid.
        std::string fluidName = fmt_.Format("%@21");
        std::string partNumber = fluidName;
        if (settings_.pcFluidNameAndPartNo) {
            if (auto fluid = DbStep(kFluidLookUpStep, [&] {
                    return LookUpFluid(*db_, fmt_.Format("%@06"), module_.address);
                })) {
                fluidName = fluid->name;
                partNumber = fluid->partNumber;
            }
        }
        // The user name follows the same rule: the %@04 text unless the lookup is on and finds a
        // name.
        std::string userName = fmt_.Format("%@04");
        if (settings_.pcUserName) {
            if (auto name = DbStep(kUserLookUpStep, [&] {
                    return LookUpUserName(*db_, fmt_.Format("%@03"), module_.address);
                }))
                userName = *name;
        }
        DbStep("inserting transaction", [&] {
            Stage(DockStage::Insert);
            const CStatement insert = TransactionRow(number, fluidName, partNumber, userName);
            LogWrite(insert.LogText());
            return db_->Execute(insert.Sql(), insert.Params());
        });
        // Trimmed after the insert and inside the same transaction, so the kept span is measured
        // from the new t.
        Trim("FIFO FluidTransactions", "FluidTransactions", settings_.fifoFwt, t);
        DbStep("inserting Harbex info", [&] {
            Stage(DockStage::Harbex);
            CStatement harbex;
            harbex.Template(
                fmt_,
                "INSERT INTO Harbex ([TransactionNo],[Original TransactionNo],[Address]) VALUES (" +
                    number + ",%@01,'" + address_ + "')");
            LogWrite(harbex.LogText());
            return db_->Execute(harbex.Sql(), harbex.Params());
        });
        Trim("FIFO Harbex", "Harbex", settings_.fifoHarbex, t);
        DbStep("committing transaction", [&] {
            Stage(DockStage::Commit);
            db_->Commit();
            return 0;
        });
        // Closed only on the stored path. On the skipped path, db_ is released when CStorage is
        // destroyed at the end of InsertDockedTransaction.
        db_->Close();
        return {true, t};
    }

private:
    void Stage(DockStage stage) const {
        if (store_.stageHook) store_.stageHook(stage);
    }

    // The FluidTransactions number under which the newest Harbex row of this
    // address holds the record's module number, if it does.
    std::optional<uint32_t> StoredBefore() {
        // The subquery picks the largest TransactionNo of this address, so only the newest Harbex
        // row is compared, as decimal text, against record_.number.
        return DbStep("checking Harbex info", [&]() -> std::optional<uint32_t> {
            CStatement st;
            st.Template(
                  fmt_,
                  "SELECT [TransactionNo],[Original TransactionNo] FROM Harbex WHERE [Address]=")
                .Bind(address_)
                .Template(fmt_,
                          " AND [TransactionNo]=(SELECT Max([TransactionNo]) FROM Harbex WHERE "
                          "[Address]=")
                .Bind(address_)
                .Template(fmt_, ")");
            LogDbLookUp(st.LogText());
            const auto row = db_->QueryFirstRow(st.Sql(), st.Params());
            // No Harbex row for the address, or a different original number, means the record is
            // new.
            if (!row || row->Get("Original TransactionNo") != std::to_string(record_.number))
                return std::nullopt;
            return static_cast<uint32_t>(
                std::strtoul(row->Get("TransactionNo").c_str(), nullptr, 10));
        });
    }

    // Every text value is bound; only the volumes are written as numbers.
    CStatement TransactionRow(const std::string& number, const std::string& fluidName,
                              const std::string& partNumber, const std::string& userName) {
        std::string columns = "[TransactionNo],[Date],";
        std::vector<std::string> values{number, fmt_.Format("%@10-%@12-%@13 %@14:%@15:%@16")};
        const std::string employee = fmt_.Format("%@03");
        // An employee of "0" leaves out both user columns.
        if (employee != "0") {
            columns += "[UserID],[UserName],";
            values.push_back(employee);
            values.push_back(userName);
        }
        const std::string workOrder = fmt_.Format("%@07");
        const std::string line = fmt_.Format("%@17");
        // Without a work order, JobNo becomes 'NA'. A line of "NA" leaves out LineNo.
        if (!workOrder.empty()) {
            columns += "[JobNo],";
            values.push_back(workOrder);
            if (line != "NA") {
                columns += "[LineNo],";
                values.push_back(line);
            }
        } else {
            columns += "[JobNo],";
            values.push_back("NA");
        }
        columns += "[ReelNo],[SphereNo],[FluidNo],";
        values.push_back(fmt_.Format("%@05"));
        values.push_back(address_);
        values.push_back(fmt_.Format("%@06"));
        // Keyed on the record's own %@21 text, not on the looked-up name. With an empty %@21, both
        // columns are left out even when a lookup found a fluid.
        if (!fmt_.Format("%@21").empty()) {
            columns += "[FluidName],[FluidArtikelNumber],";
            values.push_back(fluidName);
            values.push_back(partNumber);
        }
        CStatement st;
        st.Template(fmt_,
                    "INSERT INTO FluidTransactions (" + columns +
                        "[Req Volume],[Disp Volume],[StopCode],[Preselect],[Afterrun]) VALUES (");
        // Each bound value is followed by a comma, so the volumes come next. Example: employee "0"
        // and no work order give six values: number, date, 'NA', reel, address and fluid number.
        for (const std::string& value : values) st.Bind(value).Template(fmt_, ",");
        // The volumes are written as FormatVolume text, and the three trailing columns as '0'.
        st.Template(fmt_, FormatVolume(record_.Requested()) + "," +
                              FormatVolume(record_.Dispensed()) + ",'0','0','0')");
        return st;
    }

    // Keeps the span of `fifo` numbers below the new one; 0 or below keeps every row.
    void Trim(const char* step, const char* table, long fifo, uint32_t t) {
        // Signed arithmetic keeps a t smaller than fifo from wrapping. Example: t 1500 with fifo
        // 1000 deletes numbers up to 500, while t 800 deletes nothing.
        const long long below = static_cast<long long>(t) - fifo;
        if (fifo <= 0 || below <= 0) return;
        DbStep(step, [&] {
            CStatement trim;
            trim.Template(fmt_, std::string("DELETE FROM ") + table +
                                    " WHERE TransactionNo<=" + std::to_string(below));
            LogWrite(trim.LogText());
            return db_->Execute(trim.Sql(), trim.Params());
        });
    }

    support::CExtFormat& fmt_;
    const CQaModuleState& module_;
    const CQaRecord& record_;
    const CDockedStore& store_;
    // Read from store.iniPath once per record.
    const CDockingSettings settings_;
    const std::string address_;
    // Empty until Run opens it.
    std::optional<Connection> db_;
};

}  // namespace

CDockedResult InsertDockedTransaction(support::CExtFormat& fmt, const CQaModuleState& module,
                                      const CQaRecord& record, const CDockedStore& store) {
    return CStorage(fmt, module, record, store).Run();
}

}  // namespace docking
