// The table of the records stored: each record's mark, written in the record's
// own write transaction (so that it rolls back with the record), keeps its id
// for a replay and what a later run of the service needs to know the module's
// resend of it: its bytes, when the callback that stored it began on the wall
// clock, the PC and the run of the service that stored it, whether its
// answer may have reached the module after the module's wait, and whether its
// forward to the dealer-system drivers and the script server is still owed.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/odbc/connection.h"
#include "platform/odbc/db_error.h"

namespace hubro {

constexpr const char* kSpoolTable = "SpooledTransactions";

// One record's mark.
struct CStoredMark {
    std::string id;           // SpoolId: the id the record got as it arrived
    time_t received = 0;      // Stored: its arrival, seconds since the epoch (ten digits, so
                              // that the texts compare as the numbers do)
    std::string transNo;      // ForwardTransNo: the number it is forwarded with; "": none
    std::string recordHex;    // RecordHex: its bytes (lower-case hex)
    int64_t callbackWallMs = 0;  // CallbackMs: when its callback began, ms since the epoch
    std::string host;         // HostName: the PC whose service stored it
    std::string runId;        // RunId: the run of the service that stored it
    bool mayBeLate = false;   // MayBeLate: its answer may have come after the module's wait
    bool forwardOwed = false; // ForwardState 'owed' as it is written; false: NULL, nothing owed
};

// ForwardState: NULL owes nothing (a record the work-order check refused, a mark of an
// earlier layout). 'owed' until the forwarding thread claims it; 'begun' while the
// drivers and the script server have it; 'again' when a start found it 'begun' (a crash
// cut its forward) and hands it once more; 'done' after the script server returned.
inline constexpr const char* kForwardOwed = "owed";
inline constexpr const char* kForwardBegun = "begun";
inline constexpr const char* kForwardAgain = "again";
inline constexpr const char* kForwardDone = "done";

// A mark whose forward is not done, as the forwarding thread reads it.
struct COwedMark {
    std::string id;
    std::string transNo;
    std::string state;      // owed, begun or again
    std::string recordHex;
    time_t received = 0;
};

// The record's bytes as a mark keeps them.
std::string RecordHex(std::span<const uint8_t> record);
// The bytes of a mark's RecordHex. Throws support::MsgError when it is no such text.
std::vector<uint8_t> RecordBytes(const std::string& hex);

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

// The marks of `host` whose forward is not done, in the order their records were
// stored (their numbers), at most `limit`. Throws DbError.
std::vector<COwedMark> OwedMarks(platform::odbc::Connection& db, const std::string& host, int limit);
// How many marks of `host` owe their forward. Throws DbError.
long long CountOwedMarks(platform::odbc::Connection& db, const std::string& host);
// The mark with this id when its forward is not done. Throws DbError.
std::optional<COwedMark> OwedMark(platform::odbc::Connection& db, const std::string& id);
// Moves the mark's forward from `from` to `to` in one statement; true when this call
// moved it (no other thread or PC did first). Throws DbError.
bool MoveForward(platform::odbc::Connection& db, const std::string& id, const char* from, const char* to);

// The newest mark (by its callback's start) of the record with these bytes
// stored on `host` by a run other than `runId`. Throws DbError.
std::optional<CStoredMark> NewestMarkOfAnotherRun(platform::odbc::Connection& db,
                                                  const std::string& recordHex,
                                                  const std::string& host,
                                                  const std::string& runId);

}  // namespace hubro
