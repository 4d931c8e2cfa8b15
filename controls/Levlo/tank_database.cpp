/*
 * Reads and writes a tank's row in the Fluid table over ODBC, opening a fresh connection for each
 * call. A read takes the name, the four levels and the waste flag. A write rereads the row inside
 * an immediate transaction, applies the edit with its levels rounded to two decimals, updates only
 * the edited columns and commits. A history row is then added outside the transaction. DbError
 * from connecting, reading the row or updating reaches the caller, while the waste query and the
 * history insert swallow it.
 */
#include "controls/Levlo/tank_database.h"

#include <cstdlib>
#include <optional>

#include "brand/brand.h"
#include "engineclient/bcd_volume.h"
#include "platform/odbc/connection.h"

namespace levlo {
namespace {

// The value "%.2f" writes, as a number.
double TwoDecimals(double value) {
    // The value is formatted and parsed back, so a level such as 12.3456 is stored as 12.35, just
    // as the text shows it.
    return std::strtod(FormatVolume(value).c_str(), nullptr);
}

// strtod yields 0 for an empty or non-numeric field.
double Number(const platform::odbc::Row& row, std::string_view column) {
    return std::strtod(row.Get(column).c_str(), nullptr);
}

TankValues ValuesOf(platform::odbc::Connection& db, const std::string& tankNo) {
    const platform::odbc::Row row = db.QueryRow(
        "SELECT FluidName,Stock,[Max],Reorder,[Min] FROM Fluid WHERE TankNo=?", {tankNo});
    TankValues v;
    v.name = row.Get("FluidName");
    v.stock = Number(row, "Stock");
    v.maximum = Number(row, "Max");
    v.reorder = Number(row, "Reorder");
    v.stop = Number(row, "Min");
    return v;
}

bool WasteTank(platform::odbc::Connection& db, const std::string& tankNo) {
    try {
        const std::string type =
            db.QueryValue("SELECT TankType FROM Fluid WHERE TankNo=?", {tankNo});
        // A tank is waste only when its type text begins with '1'; an empty type or a failed query
        // counts as not waste.
        return !type.empty() && type[0] == '1';
    } catch (const platform::odbc::DbError&) {
        return false;
    }
}

}  // namespace

// The result is an empty string when the brand gives no key.
std::string DatabaseConnectionText() {
    const char* key = BrandGetODBCKey();
    return key ? key : "";
}

// The read is marked ok only when the row query returns, because a failure throws out of this
// function before ok is set.
TankRead ReadDatabaseTank(std::string_view connectionText, int tankNumber) {
    platform::odbc::Connection db(connectionText);
    const std::string tankNo = std::to_string(tankNumber);
    TankRead read;
    read.values = ValuesOf(db, tankNo);
    read.waste = WasteTank(db, tankNo);
    read.ok = true;
    return read;
}

TankWritten WriteDatabaseTank(std::string_view connectionText, int tankNumber, const TankEdit& edit,
                              const std::string& localTime) {
    platform::odbc::Connection db(connectionText);
    const std::string tankNo = std::to_string(tankNumber);
    TankWritten written;
    {
        // The service books dispenses against the row from its own
        // connections: nothing may land between the read and the UPDATE.
        platform::odbc::Transaction transaction(db, platform::odbc::TransactionMode::Immediate);
        const TankValues before = ValuesOf(db, tankNo);
        // Numbers go in with two decimals, as "%.2f" writes them.
        TankEdit rounded = edit;
        for (std::optional<double>* level : {&rounded.maximum, &rounded.reorder, &rounded.stop})
            if (*level) **level = TwoDecimals(**level);
        written.values = ApplyTankEdit(before, rounded);
        TankValues& after = written.values;
        // The stock is rounded only when it changed, so an unchanged stock keeps its stored value.
        if (edit.stockChange != 0) after.stock = TwoDecimals(after.stock);
        std::string columns;
        platform::odbc::Params params;
        // Each edited column adds "Column=?" and a parameter in the same order; for example, a
        // name and stop edit gives "FluidName=?,[Min]=?", with the tank number appended last for
        // the WHERE clause.
        auto set = [&](const char* column, platform::odbc::Param value) {
            columns += columns.empty() ? "" : ",";
            columns.append(column).append("=?");
            params.push_back(std::move(value));
        };
        if (edit.name) set("FluidName", after.name);
        if (edit.stockChange != 0) set("Stock", after.stock);
        if (edit.maximum) set("[Max]", after.maximum);
        if (edit.reorder) set("Reorder", after.reorder);
        if (edit.stop) set("[Min]", after.stop);
        // With no edited column, no UPDATE runs, but the transaction still commits and a history
        // row with a zero change is still inserted.
        if (!columns.empty()) {
            params.emplace_back(tankNo);
            db.Execute("UPDATE Fluid SET " + columns + " WHERE TankNo=?", params);
        }
        transaction.Commit();
        written.stockChange = after.stock - before.stock;
    }
    // A rise goes into VolumeAdded and a fall, kept negative, into VolumeRemoved; for example,
    // -5.5 gives 0 added and -5.5 removed.
    const double change = TwoDecimals(written.stockChange);
    const double added = change >= 0 ? change : 0.0;
    const double removed = change >= 0 ? 0.0 : change;
    try {
        db.Execute(
            "INSERT INTO TankFillingHistory "
            "([TankNo],[Date],[VolumeAdded],[VolumeRemoved],[StockAfterUpdate]) "
            "VALUES (?,?,?,?,?)",
            {tankNo, localTime, added, removed, TwoDecimals(written.values.stock)});
    } catch (const platform::odbc::DbError&) {
        // The tank is written; a history row that cannot be added is left out.
    }
    return written;
}

// The result is local time as "YYYY-MM-DD HH:MM:SS", whose 19 characters fit the 32-byte buffer.
std::string HistoryTime(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace levlo
