/*
 * Two passes over the tanks that have at least one contact whose notification method is not
 * DISABLED. ResetCheck sets FILLED or EMPTIED on a tank whose flag is not yet settled once its
 * stock counts as recovered. CheckTanks first uploads every tank to the probe and then classifies
 * each tank's level. It hands each alert to the mail class's RetriveContact with the alert name
 * and EMAIL, and logs the outcome. A recovered tank flagged FILLED or EMPTIED gets its mail and is
 * then set to LevelOK.
 */
#include "services/messaging/tank_checks.h"

#include <string>
#include <vector>

#include "platform/odbc/connection.h"
#include "platform/text/ascii.h"
#include "services/messaging/mail.h"
#include "services/messaging/message_history.h"
#include "services/messaging/probe.h"
#include "services/messaging/tank_level.h"
#include "support/log_writer.h"

namespace notifex {

namespace {

// DISTINCT keeps a tank with several enabled contacts to one row; the inner join drops tanks that
// have no contact.
constexpr const char* kResetSql =
    "SELECT DISTINCT Fluid.TankNo, Fluid.Stock, Fluid.Reorder, Fluid.TankType, Fluid.MessageFlag FROM "
    "Fluid INNER JOIN FluidContacts ON Fluid.TankNo = FluidContacts.TankNo WHERE (Not "
    "FluidContacts.NotificationMethod='DISABLED') ORDER BY Fluid.TankNo";
// The same join as kResetSql, with Min and Max added for ClassifyLevel and for the log.
constexpr const char* kCheckSql =
    "SELECT DISTINCT Fluid.TankNo, Fluid.Min, Fluid.Reorder, Fluid.Max, Fluid.Stock, Fluid.TankType, "
    "Fluid.MessageFlag FROM Fluid INNER JOIN FluidContacts ON Fluid.TankNo = FluidContacts.TankNo WHERE "
    "(Not FluidContacts.NotificationMethod='DISABLED') ORDER BY Fluid.TankNo";

// "CheckTanks: Find <alert> mail contact for <fresh|waste> oil TankNo[%d] -> ..."
void LogContactResult(int result, const char* alert, const char* oil, int tank) {
    // 0 is FOUND, 2 is DISABLED and anything else is NOT_FOUND; only a found contact logs under
    // 'm'.
    const char* found = result == 0 ? "FOUND" : result == 2 ? "DISABLED" : "NOT_FOUND";
    support::LogPrintf(result == 0 ? 'm' : 'i', "CheckTanks: Find %s mail contact for %s oil TankNo[%d] -> %s",
                       alert, oil, tank, found);
}

}  // namespace

void ResetCheck(CServiceContext& context) {
    platform::odbc::Connection db(context.connectText);
    support::LogPrintf('s', "RESETCHECK: %s", kResetSql);
    for (const platform::odbc::Row& row : ReadAllRows(db, kResetSql)) {
        const std::string tank = row.Get("TankNo");
        const std::string stockText = row.Get("Stock");
        const std::string reorderText = row.Get("Reorder");
        const std::string tankType = row.Get("TankType");
        const std::string flag = row.Get("MessageFlag");
        support::LogPrintf('m', "RESETCHECK: Tank %s: Flag = %s, Stock = %s ", tank.c_str(), flag.c_str(),
                           stockText.c_str());
        // Settled flags are left alone. Any other flag, an alert or an unknown text, is tested for
        // recovery.
        if (flag == "LevelOK" || flag == "FILLED" || flag == "EMPTIED") {
            support::LogPrintf('i', "RESETCHECK: TankNo[%s] MessageFlag[%s], status not changed -> NO_NEW_MAIL",
                               tank.c_str(), flag.c_str());
            continue;
        }
        const TankKind kind = KindOfTank(tankType);
        // Decides from the kind, the flag and the Stock and Reorder values; the result is used
        // only for Fresh and Waste tanks.
        const bool recovered = IsRefilledOrEmptied(kind, flag, platform::AtoiValue(stockText),
                                                   platform::AtoiValue(reorderText));
        support::LogPrintf('m', "RESETCHECK: Tank[%s] Flag[%s], Stock[%s], TankType[%s]", tank.c_str(),
                           flag.c_str(), stockText.c_str(), tankType.c_str());
        if (kind == TankKind::Fresh) {
            support::LogPrintf('m', "RESETCHECK: TankNo[%s] is FRESH OIL tank", tank.c_str());
            if (!recovered) {
                support::LogPrintf('.', "RESETCHECK: Fresh oil TankNo[%s] has not been filled", tank.c_str());
                continue;
            }
            support::LogPrintf('.',
                               "RESETCHECK: Fresh oil TankNo[%s] has been refilled, setting MessageFlag to [FILLED]",
                               tank.c_str());
            // FILLED is the flag that CheckTanks looks for before it sends the FILLED mail and
            // moves the tank to LevelOK.
            UpdateMessageFlag(db, "RESETCHECK: ", "FILLED", tank);
        } else if (kind == TankKind::Waste) {
            support::LogPrintf('m', "RESETCHECK: Tank %s is WASTE OIL tank", tank.c_str());
            if (!recovered) {
                support::LogPrintf('.', "RESETCHECK: Waste oil TankNo[%s] has not been emptied", tank.c_str());
                continue;
            }
            support::LogPrintf('m',
                               "RESETCHECK: Waste oil Tank[%s] has been emptied, setting MessageFlag to [EMPTIED]",
                               tank.c_str());
            UpdateMessageFlag(db, "RESETCHECK: ", "EMPTIED", tank);
        } else {
            // An invalid type is only logged; its flag stays as it is.
            support::LogPrintf('*', "RESETCHECK: TankNo[%s] Tank type[%s] -> INVALID", tank.c_str(),
                               tankType.c_str());
        }
    }
    db.Close();
}

int CheckTanks(CServiceContext& context) {
    {
        // Whatever the probe back-end answers, the check goes on.
        Probe probe(context);
        // The code is dropped. A DbError from the walk is not caught here and leaves CheckTanks
        // before any tank is checked.
        probe.Run(0);
    }
    // One mail object serves every tank of the pass; StoppedInPass is asked right after a
    // recovered tank's RetriveContact.
    mail contacts(context);
    platform::odbc::Connection db(context.connectText);
    support::LogPrintf('s', "CheckTanks: %s", kCheckSql);
    for (const platform::odbc::Row& row : ReadAllRows(db, kCheckSql)) {
        // A stopping service begins no further tank; it is checked after the restart.
        if (StopRequested(context)) break;
        const std::string tank = row.Get("TankNo");
        // "07" becomes 7, and the flag updates below use nText, the decimal text of n, rather than
        // the column's text.
        const int n = platform::AtoiValue(tank);
        const std::string minText = row.Get("Min");
        const std::string reorderText = row.Get("Reorder");
        const std::string maxText = row.Get("Max");
        const std::string stockText = row.Get("Stock");
        const std::string tankType = row.Get("TankType");
        const std::string flag = row.Get("MessageFlag");
        support::LogPrintf('m', "CheckTanks: Tank %s, Min %s, Reorder %s, Max %s, Stock %s, Tanktype %s, Flag %s",
                           tank.c_str(), minText.c_str(), reorderText.c_str(), maxText.c_str(),
                           stockText.c_str(), tankType.c_str(), flag.c_str());
        const TankKind kind = KindOfTank(tankType);
        // A TankType of neither kind is skipped without any mail or flag change.
        if (kind == TankKind::Invalid) {
            support::LogPrintf('*', "CheckTanks: TankNo[%d] TankType[%s] invalid -> FAILED", n, tankType.c_str());
            continue;
        }
        // Only Stock, Min and Reorder decide the range; Max is only logged.
        const LevelRange range = ClassifyLevel(kind, platform::AtoiValue(stockText), platform::AtoiValue(minText),
                                               platform::AtoiValue(reorderText));
        const std::string nText = std::to_string(n);
        if (kind == TankKind::Fresh) {
            support::LogPrintf('d', "CheckTanks: TankNo[%s] is fresh oil tank", tank.c_str());
            if (range == LevelRange::Stop) {
                support::LogPrintf('i', "CheckTanks: Fresh oil TankNo[%d] level -> STOP", n);
                LogContactResult(contacts.RetriveContact(n, "STOP", "EMAIL"), "STOP", "fresh", n);
            } else if (range == LevelRange::Reorder) {
                support::LogPrintf('i', "CheckTanks: Fresh oil TankNo[%s] level -> REORDER", tank.c_str());
                LogContactResult(contacts.RetriveContact(n, "REORDER", "EMAIL"), "REORDER", "fresh", n);
            } else if (range == LevelRange::Recovered && flag == "FILLED") {
                support::LogPrintf('i', "CheckTanks: Fresh oil TankNo[%d] level -> FILLED", n);
                LogContactResult(contacts.RetriveContact(n, "FILLED", "EMAIL"), "FILLED", "fresh", n);
                // A pass the stop cut keeps FILLED, so that its mail goes after the restart.
                if (!contacts.StoppedInPass()) {
                    support::LogPrintf('i', "CheckTanks: Fresh oil TankNo[%d] level -> OK", n);
                    // With LevelOK the next pass takes the plain OK branch, so the FILLED mail is
                    // sent once.
                    UpdateMessageFlag(db, "Service: ", "LevelOK", nText);
                }
            } else {
                support::LogPrintf('i', "CheckTanks: Fresh oil TankNo[%d] level -> OK", n);
            }
        } else {
            support::LogPrintf('d', "CheckTanks: TankNo[%d] is waste oil tank", n);
            if (range == LevelRange::Stop) {
                support::LogPrintf('i', "CheckTanks: Waste oil TankNo[%d] level -> STOP", n);
                LogContactResult(contacts.RetriveContact(n, "STOP", "EMAIL"), "STOP", "waste", n);
            } else if (range == LevelRange::Reorder) {
                support::LogPrintf('i', "CheckTanks: Waste oil TankNo[%d] level -> REORDER", n);
                LogContactResult(contacts.RetriveContact(n, "REORDER", "EMAIL"), "REORDER", "waste", n);
            } else if (range == LevelRange::Recovered && flag == "EMPTIED") {
                support::LogPrintf('i', "CheckTanks: Waste oil TankNo[%d] level -> EMPTIED", n);
                LogContactResult(contacts.RetriveContact(n, "EMPTIED", "EMAIL"), "EMPTIED", "waste", n);
                if (!contacts.StoppedInPass()) {
                    support::LogPrintf('i', "CheckTanks: Waste oil TankNo[%d] level -> OK", n);
                    UpdateMessageFlag(db, "CheckTanks: ", "LevelOK", nText);
                }
            } else {
                support::LogPrintf('i', "CheckTanks: Waste oil TankNo[%d] level -> OK", n);
            }
        }
    }
    db.Close();
    // Always 0; contact results show only in the log, and a database failure leaves as a thrown
    // DbError.
    return 0;
}

}  // namespace notifex
