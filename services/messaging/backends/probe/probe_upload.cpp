/*
 * Writes one row of the remote probe table. UploadRow checks the server, the connection text from
 * ProbeConnectionText and the table name before any connection is made. It then reads whether the
 * (SiteName, RowNo) row exists and updates or inserts it. Each failure is returned as a
 * ProbeResult code, not thrown.
 */
#include "services/messaging/backends/probe/probe_upload.h"

#include <optional>

#include "platform/odbc/connection.h"
#include "platform/odbc/connection_text.h"

namespace notifex::probe {

bool IsPlainTableName(const std::string& table) {
    // Only these characters pass, so a name can never close the backtick quoting in UploadRow
    // early; 64 is the MySQL identifier length limit.
    if (table.empty() || table.size() > 64) return false;
    for (char c : table) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '$';
        if (!plain) return false;
    }
    return true;
}

std::string ProbeConnectionText(const CProbeServer& s) {
    using platform::odbc::BracedValue;
    using platform::odbc::CanBraceValue;
    // A single value that CanBraceValue refuses makes the whole text empty, and UploadRow then
    // returns kProbeConnectFailed without connecting.
    for (const std::string* value : {&s.driver, &s.server, &s.port, &s.userName, &s.password, &s.database}) {
        if (!CanBraceValue(*value)) return {};
    }
    return "DRIVER=" + BracedValue(s.driver) + ";SERVER=" + BracedValue(s.server) +
           ";PORT=" + BracedValue(s.port) + ";UID=" + BracedValue(s.userName) +
           ";PWD=" + BracedValue(s.password) + ";DATABASE=" + BracedValue(s.database) +
           ";CHARSET={utf8mb4};CONN_TIMEOUT=" + std::to_string(s.loginTimeoutS) +
           ";READ_TIMEOUT=" + std::to_string(s.queryTimeoutS) +
           ";WRITE_TIMEOUT=" + std::to_string(s.queryTimeoutS);
}

int UploadRow(const CProbeServer& server, const CProbeRow& row) {
    if (server.server.empty()) return kProbeConnectFailed;
    const std::string text = ProbeConnectionText(server);
    if (text.empty()) return kProbeConnectFailed;
    if (!IsPlainTableName(row.table)) return kProbeReadFailed;

    // optional lets the connection be built inside the try and used after it.
    std::optional<platform::odbc::Connection> db;
    try {
        db.emplace(text);
    } catch (const platform::odbc::DbError& e) {
        const std::string& state = e.SqlState();
        // IM002 (no data source or default driver) and IM003 (the driver could not be loaded) are
        // the ODBC states for a missing driver; any other state counts as no connection.
        return state == "IM002" || state == "IM003" ? kProbeNoDriver : kProbeConnectFailed;
    }
    const std::string table = "`" + row.table + "`";
    bool exists = false;
    try {
        exists = db->QueryFirstRow("SELECT RowNo FROM " + table + " WHERE SiteName=? AND RowNo=?",
                                   {row.siteName, row.rowNumber})
                     .has_value();
    } catch (const platform::odbc::DbError&) {
        return kProbeReadFailed;
    }
    // Ten data columns come first, then SiteName and RowNo. The same order serves the UPDATE,
    // where the last two fill the WHERE, and the INSERT, where they are the last two columns.
    const platform::odbc::Params values{row.timeStamp, row.supplierId, row.fluidName,
                                         row.partNumber, row.tankUnit,  row.stock,
                                         row.maximum,   row.minimum,    row.reorder,
                                         row.oilKind,   row.siteName,   row.rowNumber};
    if (exists) {
        try {
            db->Execute("UPDATE " + table +
                            " SET TimeStamp=?, SupplierID=?, FluidName=?, PartNumber=?, TankUnit=?, "
                            "Stock=?, MaxLevel=?, MinLevel=?, ReorderLevel=?, OilKind=? "
                            "WHERE SiteName=? AND RowNo=?",
                        values);
        } catch (const platform::odbc::DbError&) {
            return kProbeUpdateFailed;
        }
    } else {
        try {
            db->Execute("INSERT INTO " + table +
                            " (TimeStamp, SupplierID, FluidName, PartNumber, TankUnit, Stock, "
                            "MaxLevel, MinLevel, ReorderLevel, OilKind, SiteName, RowNo) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        values);
        } catch (const platform::odbc::DbError&) {
            return kProbeInsertFailed;
        }
    }
    return kProbeSuccess;
}

}  // namespace notifex::probe
