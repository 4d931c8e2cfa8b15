/*
 * Counts the tanks that have at least one contact whose method is not DISABLED, logging each tank
 * and the total.
 */
#include "services/messaging/guarded_tanks.h"

#include "platform/odbc/connection.h"
#include "support/log_writer.h"

namespace notifex {

int CountGuardedTanks(const std::string& connectText) {
    static constexpr const char* kSql =
        "SELECT DISTINCT Fluid.TankNo FROM Fluid INNER JOIN FluidContacts ON Fluid.TankNo = "
        "FluidContacts.TankNo WHERE (Not FluidContacts.NotificationMethod='DISABLED') ORDER BY "
        "Fluid.TankNo";
    platform::odbc::Connection db(connectText);
    support::LogPrintf('s', "Service: %s", kSql);
    platform::odbc::ResultSet rows = db.Query(kSql);
    // DISTINCT makes a tank with several contacts count once.
    int count = 0;
    while (rows.Next()) {
        support::LogPrintf('.', "Service: Guard tank number [%s]", rows.Get("TankNo").c_str());
        ++count;
    }
    rows.Close();
    db.Close();
    support::LogPrintf('.', "Service: Total number of tanks to guard [%d]", count);
    return count;
}

}  // namespace notifex
