/*
 * Looks up a tank's Fluid row and maps its TankType text to a level type from 0 to 3, or -1 for
 * text it does not know. A missing row, a tank monitor address or port out of range, or a database
 * error gives 0.
 */
#include "services/database/pumps/tank_level_source.h"

#include <cstdlib>
#include <string>

#include "platform/odbc/connection.h"
#include "support/log_writer.h"

namespace hubro {

int ReadTankLevelType(platform::odbc::Connection& db, int tank) {
    const std::string tankText = std::to_string(tank);
    support::LogPrintfAsync(
        's', "VtrS: SELECT TankType,VTRAddress,VTRPort FROM Fluid WHERE TankNo='%d';", tank);
    try {
        auto row = db.QueryFirstRow("SELECT TankType,VTRAddress,VTRPort FROM Fluid WHERE TankNo=?",
                                    {tankText});
        if (!row) return 0;
        // Both columns are parsed as hex; text that is not hex parses to 0 and fails the range
        // check below.
        const unsigned long address = std::strtoul(row->Get("VTRAddress").c_str(), nullptr, 16);
        const unsigned long port = std::strtoul(row->Get("VTRPort").c_str(), nullptr, 16);
        // For example, address "8010" with port "2" passes, while port "5" or address "9000"
        // returns 0.
        if (address < 0x8000 || address >= 0x9000 || port < 1 || port > 4) return 0;
        const std::string type = row->Get("TankType");
        // The first character is ignored: "00" gives 0, "10" gives 1, "01" gives 2 and "11" gives
        // 3 in the last two places.
        if (type == "000" || type == "100") return 0;
        if (type == "010" || type == "110") return 1;
        if (type == "001" || type == "101") return 2;
        if (type == "011" || type == "111") return 3;
        return -1;
    } catch (const platform::odbc::DbError& e) {
        // The error is logged and the tank gets level type 0.
        support::LogPrintfAsync('*', "VtrS: GetTankLevelType -> e[CDBException] c[%d] t[%s]",
                                e.ReturnCode(), e.Text().c_str());
        return 0;
    }
}

}  // namespace hubro
