// One printer-module transaction stored in the system database: a new
// FluidTransactions row with the database's own number and a Harbex row
// tying it to the module's number and address, in one write transaction
// with the numbering, so a failing step leaves nothing behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/docking/qa_module.h"
#include "services/docking/qa_record.h"
#include "support/ext_format.h"

namespace docking {

// Where a record stands in its storage (for tests: see CDockedStore::stageHook).
enum class DockStage {
    Numbered,  // inside the write transaction, after the numbering
    Insert,    // before the FluidTransactions row
    Harbex,    // before the Harbex row
    Commit,    // before the commit
};

struct CDockedStore {
    std::string iniPath;  // [Service] PcFluidNameAndPartNo, PcUserName, FIFO_FWT, FIFO_Harbex
    std::string connectionText;  // the brand library's ODBC key
    // Runs as a record reaches each stage; a DbError it throws is handled as
    // the database's own failure at that point.
    std::function<void(DockStage)> stageHook;
};

struct CDockedResult {
    // False: the newest Harbex row of this address already carries the
    // module's number (stored before the bookkeeping could move); nothing new.
    bool stored = false;
    uint32_t transactionNo = 0;  // the FluidTransactions number the record has
};

// Stores the transaction whose values `fmt` holds (ConvertQaTransaction).
// Every database failure is thrown as support::MsgError with the failing
// step's text, "e[CDBException while ...] c[%d] t[%s]"; the whole record is
// rolled back then.
CDockedResult InsertDockedTransaction(support::CExtFormat& fmt, const CQaModuleState& module,
                                      const CQaRecord& record, const CDockedStore& store);

}  // namespace docking
