// The table of the records stored: each record's mark, written in the record's
// own write transaction (so that it rolls back with the record), keeps its id
// for a replay and what a later run of the service needs to know the module's
// resend of it: its bytes, when the callback that stored it began on the wall
// clock, the PC and the run of the service that stored it, and whether its
// answer may have reached the module after the module's wait.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "platform/odbc/connection.h"
#include "platform/odbc/db_error.h"

namespace hubro {

constexpr const char* kSpoolTable = "SpooledTransactions";

// One record's mark.
struct CStoredMark {
    std::string id;           // SpoolId: the id the record got as it arrived
    time_t received = 0;      // Stored: its arrival, seconds since the epoch (ten digits, so
                              // that the texts compare as the numbers do)
    std::string transNo;      // ForwardTransNo: what a replay forwards it with; "": nothing
    std::string recordHex;    // RecordHex: its bytes (lower-case hex)
    int64_t callbackWallMs = 0;  // CallbackMs: when its callback began, ms since the epoch
    std::string host;         // HostName: the PC whose service stored it
    std::string runId;        // RunId: the run of the service that stored it
    bool mayBeLate = false;   // MayBeLate: its answer may have come after the module's wait
};

// The record's bytes as a mark keeps them.
std::string RecordHex(std::span<const uint8_t> record);

// The mark could not be written as data (its table gone): the record must not
// be stored without it.
struct CIdNotKept {
    platform::odbc::DbError error;
};

// The statement that makes the table on this kind of database.
std::string IdTableSql(const platform::odbc::Connection& db);
// Makes the table when it is missing and gives one of an earlier layout each
// column it lacks, one column at a time (a column another PC added meanwhile
// counts as added). On a server, a table whose engine cannot roll back is
// logged. Outside any write transaction. Throws DbError.
void MakeIdTableOn(platform::odbc::Connection& db);
// Whether the failure of an ALTER TABLE ... ADD says the column is there already.
bool IsDuplicateColumn(const platform::odbc::DbError& error);

// Inside the record's write transaction. Throws CIdNotKept when the table
// refuses it as data, DbError for any other failure.
void MarkStored(platform::odbc::Connection& db, const CStoredMark& mark);
// A replayed record's answer has come back: a replay after a crash finds
// nothing left to forward. Before the forwarding, so that no driver gets a
// transaction twice.
void MarkForwarded(platform::odbc::Connection& db, const std::string& id);

// The newest mark (by its callback's start) of the record with these bytes
// stored on `host` by a run other than `runId`. Throws DbError.
std::optional<CStoredMark> NewestMarkOfAnotherRun(platform::odbc::Connection& db,
                                                  const std::string& recordHex,
                                                  const std::string& host,
                                                  const std::string& runId);

}  // namespace hubro
