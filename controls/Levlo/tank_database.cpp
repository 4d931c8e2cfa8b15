#include "controls/Levlo/tank_database.h"

#include <cstdlib>

#include "brand/brand.h"
#include "engineclient/bcd_volume.h"
#include "platform/odbc/connection.h"

namespace levlo {
namespace {

// The value "%.2f" writes, as a number.
double TwoDecimals(double value) {
    return std::strtod(FormatVolume(value).c_str(), nullptr);
}

double Number(const platform::odbc::Row& row, std::string_view column) {
    return std::strtod(row.Get(column).c_str(), nullptr);
}

bool WasteTank(platform::odbc::Connection& db, const std::string& tankNo) {
    try {
        const std::string type =
            db.QueryValue("SELECT TankType FROM Fluid WHERE TankNo=?", {tankNo});
        return !type.empty() && type[0] == '1';
    } catch (const platform::odbc::DbError&) {
        return false;
    }
}

}  // namespace

std::string DatabaseConnectionText() {
    const char* key = BrandGetODBCKey();
    return key ? key : "";
}

TankRead ReadDatabaseTank(std::string_view connectionText, int tankNumber) {
    platform::odbc::Connection db(connectionText);
    const std::string tankNo = std::to_string(tankNumber);
    const platform::odbc::Row row = db.QueryRow(
        "SELECT FluidName,Stock,[Max],Reorder,[Min] FROM Fluid WHERE TankNo=?", {tankNo});
    TankRead read;
    read.values.name = row.Get("FluidName");
    read.values.stock = Number(row, "Stock");
    read.values.maximum = Number(row, "Max");
    read.values.reorder = Number(row, "Reorder");
    read.values.stop = Number(row, "Min");
    read.waste = WasteTank(db, tankNo);
    read.ok = true;
    return read;
}

void WriteDatabaseTank(std::string_view connectionText, int tankNumber, const TankValues& v,
                       double volumeChange, const std::string& localTime) {
    platform::odbc::Connection db(connectionText);
    const std::string tankNo = std::to_string(tankNumber);
    db.Execute("UPDATE Fluid SET FluidName=?,Stock=?,[Max]=?,Reorder=?,[Min]=? WHERE TankNo=?",
               {v.name, TwoDecimals(v.stock), TwoDecimals(v.maximum), TwoDecimals(v.reorder),
                TwoDecimals(v.stop), tankNo});
    const double added = volumeChange >= 0 ? volumeChange : 0.0;
    const double removed = volumeChange >= 0 ? 0.0 : volumeChange;
    try {
        db.Execute(
            "INSERT INTO TankFillingHistory "
            "([TankNo],[Date],[VolumeAdded],[VolumeRemoved],[StockAfterUpdate]) "
            "VALUES (?,?,?,?,?)",
            {tankNo, localTime, TwoDecimals(added), TwoDecimals(removed), TwoDecimals(v.stock)});
    } catch (const platform::odbc::DbError&) {
        // The tank is written; a history row that cannot be added is left out.
    }
}

std::string HistoryTime(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace levlo
