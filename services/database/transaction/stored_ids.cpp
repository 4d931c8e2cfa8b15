/*
 * Manages the spool table of stored-record marks. It creates the table and adds any later columns
 * an older table lacks, and writes one mark per stored record. It lists and counts a host's marks
 * whose forwarding is unfinished, and moves a mark's forward state by compare-and-set. It also
 * finds another run's newest mark with the same bytes. Record bytes are stored as lowercase hex
 * text, and times as decimal text that is read back with strtoll.
 */
#include "services/database/transaction/stored_ids.h"

#include <cstdlib>

#include "platform/text/ascii.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

namespace {

using platform::odbc::Connection;
using platform::odbc::DbError;

// A column's name and SQL type, used both in the CREATE statement and when adding the column to an
// existing table.
struct CColumn {
    const char* name;
    const char* type;
};

// Every column beside SpoolId and Stored, in the order the table gained them.
constexpr CColumn kLaterColumns[] = {
    {"ForwardTransNo", "VARCHAR(20)"}, {"RecordHex", "VARCHAR(255)"}, {"CallbackMs", "BIGINT"},
    {"HostName", "VARCHAR(255)"},     {"RunId", "VARCHAR(64)"},       {"MayBeLate", "INTEGER"},
    {"ForwardState", "VARCHAR(10)"},
};

const std::string kTable = kSpoolTable;

// Probes by selecting the column: a failure classed as Data counts as the column being absent, and
// any other failure is rethrown to the caller.
bool HasColumn(Connection& db, const char* column) {
    try {
        (void)db.QueryFirstRow("SELECT " + std::string(column) + " FROM " + kTable + " WHERE SpoolId=''");
        return true;
    } catch (const DbError& e) {
        if (platform::odbc::ClassifyFailure(e) != platform::odbc::FailureKind::Data) throw;
    }
    return false;
}

// Only a duplicate-column error is swallowed, so two services adding the same column both succeed;
// every other error propagates.
void AddColumn(Connection& db, const CColumn& column) {
    try {
        db.Execute("ALTER TABLE " + kTable + " ADD " + column.name + " " + column.type);
        support::LogPrintfAsync('.', "HubroS-FWT: Table [%s] -> column %s added", kSpoolTable, column.name);
    } catch (const DbError& e) {
        if (!IsDuplicateColumn(e)) throw;
        // Another PC's service added it between the look and the change.
    }
}

// A mark in a table that cannot roll back stays when its record is rolled back:
// a later run would take that record's resend for a repeat of a dispense never stored.
void CheckServerEngine(Connection& db) {
    // Finding no row leaves nothing to check, and the function only logs, never changes the table.
    const std::optional<platform::odbc::Row> row = db.QueryFirstRow(
        "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME=?",
        {std::string(kSpoolTable)});
    if (!row) return;
    const std::string engine = row->Get("ENGINE");
    // The engine name is compared without regard to case.
    if (platform::EqualsNoCase(engine, "InnoDB")) return;
    support::LogPrintfAsync('*', "HubroS-FWT: Table [%s] uses ENGINE [%s] -> its marks do not roll back with "
                            "their records: make it InnoDB (ALTER TABLE %s ENGINE=InnoDB)",
                            kSpoolTable, engine.c_str(), kSpoolTable);
}

std::string Columns() {
    // SpoolId is the primary key, so a second mark with the same id is refused by the database.
    std::string columns = "SpoolId VARCHAR(64) PRIMARY KEY, Stored VARCHAR(30)";
    for (const CColumn& c : kLaterColumns) columns += std::string(", ") + c.name + " " + c.type;
    return columns;
}

}  // namespace

// Two lowercase digits per byte, high nibble first: {0x1F, 0xA0} gives "1fa0".
std::string RecordHex(std::span<const uint8_t> record) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(record.size() * 2);
    for (const uint8_t b : record) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

// Accepts either case and throws on an empty or odd-length text or any non-hex digit: "1Fa0" gives
// {0x1F, 0xA0}.
std::vector<uint8_t> RecordBytes(const std::string& hex) {
    auto digit = [&](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw support::MsgError("RecordHex [" + hex + "] is not the bytes of a record");
    };
    if (hex.empty() || hex.size() % 2 != 0) throw support::MsgError("RecordHex [" + hex + "] is not the bytes of a record");
    std::vector<uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return bytes;
}

// IF NOT EXISTS makes this statement change nothing on a table that already exists.
std::string IdTableSql(const Connection& db) {
    // The engine only on a server, whose default may be one that cannot roll back.
    return "CREATE TABLE IF NOT EXISTS " + kTable + " (" + Columns() + ")" +
           (db.IsMariaDb() ? " ENGINE=InnoDB" : "");
}

// 1060 and SQLSTATE 42S21 are the MySQL/MariaDB and ODBC codes for a column that already exists;
// the text match covers drivers that report neither code.
bool IsDuplicateColumn(const DbError& e) {
    if (e.NativeError() == 1060 || e.SqlState() == "42S21") return true;
    return e.Text().find("duplicate column name") != std::string::npos;
}

// The table is created first so that the column probes have something to query; missing columns
// are then added in list order.
void MakeIdTableOn(Connection& db) {
    db.Execute(IdTableSql(db));
    for (const CColumn& column : kLaterColumns)
        if (!HasColumn(db, column.name)) AddColumn(db, column);
    if (db.IsMariaDb()) CheckServerEngine(db);
}

// ForwardState is set to owed only when forwardOwed is true, and otherwise left NULL, so such a
// mark never appears in the unfinished lists. A Data-class failure becomes CIdNotKept, and any
// other failure is rethrown.
void MarkStored(Connection& db, const CStoredMark& mark) {
    try {
        db.Execute("INSERT INTO " + kTable +
                       " (SpoolId, Stored, ForwardTransNo, RecordHex, CallbackMs, HostName, RunId, MayBeLate, "
                       "ForwardState) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {mark.id, std::to_string(mark.received), mark.transNo, mark.recordHex,
                    std::to_string(mark.callbackWallMs), mark.host, mark.runId,
                    std::string(mark.mayBeLate ? "1" : "0"),
                    mark.forwardOwed ? platform::odbc::Param(kForwardOwed) : platform::odbc::Param::Null()});
    } catch (const DbError& e) {
        if (platform::odbc::ClassifyFailure(e) != platform::odbc::FailureKind::Data) throw;
        throw CIdNotKept{e};
    }
}

namespace {

// The leading space is needed because this text follows "AND"; a NULL ForwardState never matches
// IN, so unowed marks are excluded.
const std::string kNotDone = std::string(" ForwardState IN ('") + kForwardOwed + "', '" + kForwardBegun + "', '" +
                             kForwardAgain + "')";

COwedMark OwedMarkOf(const platform::odbc::Row& row) {
    COwedMark mark;
    mark.id = row.Get("SpoolId");
    mark.transNo = row.Get("ForwardTransNo");
    mark.state = row.Get("ForwardState");
    mark.recordHex = row.Get("RecordHex");
    // Stored text that is not a number parses to 0.
    mark.received = static_cast<time_t>(std::strtoll(row.Get("Stored").c_str(), nullptr, 10));
    return mark;
}

}  // namespace

// LIMIT caps the batch, and SpoolId orders marks that share a transaction number.
std::vector<COwedMark> OwedMarks(Connection& db, const std::string& host, int limit) {
    // The numbers are texts without leading zeros: by length, then as texts, is by number.
    auto rows = db.Query("SELECT SpoolId, ForwardTransNo, ForwardState, RecordHex, Stored FROM " + kTable +
                             " WHERE HostName=? AND" + kNotDone +
                             " ORDER BY LENGTH(ForwardTransNo), ForwardTransNo, SpoolId LIMIT " +
                             std::to_string(limit),
                         {host});
    std::vector<COwedMark> marks;
    while (rows.Next()) marks.push_back(OwedMarkOf(rows.Current()));
    return marks;
}

// Uses the same filter as OwedMarks but has no limit.
long long CountOwedMarks(Connection& db, const std::string& host) {
    return std::strtoll(
        db.QueryValue("SELECT COUNT(*) FROM " + kTable + " WHERE HostName=? AND" + kNotDone, {host}).c_str(), nullptr,
        10);
}

// Returns nullopt both when the id is absent and when its forwarding is finished.
std::optional<COwedMark> OwedMark(Connection& db, const std::string& id) {
    const std::optional<platform::odbc::Row> row = db.QueryFirstRow(
        "SELECT SpoolId, ForwardTransNo, ForwardState, RecordHex, Stored FROM " + kTable + " WHERE SpoolId=? AND" +
            kNotDone,
        {id});
    if (!row) return std::nullopt;
    return OwedMarkOf(*row);
}

// The update is a compare-and-set, true only when exactly one row still held `from`; a second
// caller with the same `from` finds no row and gets false.
bool MoveForward(Connection& db, const std::string& id, const char* from, const char* to) {
    return db.Execute("UPDATE " + kTable + " SET ForwardState=? WHERE SpoolId=? AND ForwardState=?",
                      {std::string(to), id, std::string(from)}) == 1;
}

// The search ignores forward state, and takes the newest mark by CallbackMs among this host's
// marks from other runs.
std::optional<CStoredMark> NewestMarkOfAnotherRun(Connection& db, const std::string& recordHex,
                                                  const std::string& host, const std::string& runId) {
    const std::optional<platform::odbc::Row> row = db.QueryFirstRow(
        "SELECT SpoolId, Stored, ForwardTransNo, CallbackMs, RunId, MayBeLate FROM " + kTable +
            " WHERE RecordHex=? AND HostName=? AND RunId<>? ORDER BY CallbackMs DESC LIMIT 1",
        {recordHex, host, runId});
    if (!row) return std::nullopt;
    CStoredMark mark;
    mark.id = row->Get("SpoolId");
    mark.received = static_cast<time_t>(std::strtoll(row->Get("Stored").c_str(), nullptr, 10));
    mark.transNo = row->Get("ForwardTransNo");
    // The bytes and host are taken from the arguments, which the WHERE clause already matched.
    mark.recordHex = recordHex;
    mark.callbackWallMs = std::strtoll(row->Get("CallbackMs").c_str(), nullptr, 10);
    mark.host = host;
    mark.runId = row->Get("RunId");
    // Any nonzero MayBeLate text counts as true.
    mark.mayBeLate = std::atoi(row->Get("MayBeLate").c_str()) != 0;
    return mark;
}

}  // namespace hubro
