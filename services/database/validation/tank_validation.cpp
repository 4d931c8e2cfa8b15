/*
 * Answers the two tank requests. IsTankValid asks which level sources the tank has and lets the
 * tank monitor's status word, the analog level or, with neither, the stock decide. IsTankValid2
 * checks the work order named in the job text against table JobNumber, optionally joined to Fluid
 * to compare the remaining volume with the request's. Each opens its own connection through
 * ConnectForCheck, answers 0 when it cannot, and logs every verdict behind its own prefix.
 */
#include "services/database/validation/tank_validation.h"

#include <optional>

#include "platform/odbc/connection.h"
#include "services/database/validation/job_validation.h"
#include "services/database/validation/tank_level.h"
#include "services/database/validation/validation_sql.h"
#include "support/log_writer.h"

namespace hubro {

namespace {

using platform::odbc::Connection;
using platform::odbc::DbError;
using platform::odbc::Params;

// Prefixes of the statement log lines (category 's'), one for each request.
constexpr char kItv[] = "HubroS-ITV: ";
constexpr char kItv2[] = "HubroS-ITV2: ";

// Only reached after the level switch for the three source types; LEVEL_NONE and LEVEL_UNKNOWN
// would both print as LEVEL_NONE.
const char* LevelName(TankLevelType type) {
    switch (type) {
        case LEVEL_DESCRET:
            return "LEVEL_DESCRET";
        case LEVEL_ANALOG:
            return "LEVEL_ANALOG";
        case LEVEL_DESCRET_ANALOG:
            return "LEVEL_DESCRET_ANALOG";
        default:
            return "LEVEL_NONE";
    }
}

// Without level sources the stock decides.
uint32_t StockAllows(Connection& db, int tankNumber, const std::string& tank,
                     const std::string& volume) {
    // IsTankWaste answers 0 on its own database failure, so such a tank is judged as fresh: stock
    // minus volume against Min.
    const bool waste = IsTankWaste(db, tankNumber) == 1;
    const std::optional<double> bound = BoundVolume(volume);
    try {
        // Example: a fresh tank with Stock 100, Min 20 and volume "12.5" gives 100 - 12.5 = 87.5
        // >= 20, so it is valid. An empty bound skips the query and falls through to NOTVALID.
        if (bound && StockAllowsVolume(db, kItv, tank, waste, *bound)) {
            support::LogPrintfAsync(
                't', "HubroS-ITV: Tank[%s] Level type[LEVEL_NONE] rvolume[%s] -> VALID",
                tank.c_str(), volume.c_str());
            return 1;
        }
        // A volume that is no number is never compared: refused like a stock that is too low.
        support::LogPrintfAsync('*',
                                "HubroS-ITV: Tank[%s] type[LEVEL_NONE] rvolume[%s] -> NOTVALID",
                                tank.c_str(), volume.c_str());
    } catch (const DbError& e) {
        // Only a DbError from StockAllowsVolume lands here, and it refuses the request just as a
        // stock that is too low would.
        support::LogPrintfAsync(
            '*', "HubroS-ITV: Tank[%s] type[LEVEL_NONE] rvolume[%s] -> e[CDBException] c[%d] t[%s]",
            tank.c_str(), volume.c_str(), e.ReturnCode(), e.Text().c_str());
    }
    return 0;
}

}  // namespace

uint32_t IsTankValid(const CValidationContext& context, const std::string& tank,
                     const std::string& volume) {
    // A failed open is already logged inside ConnectForCheck, so the request is simply refused.
    std::optional<Connection> db =
        ConnectForCheck(context.connectionText, "HubroS-ITV: Connect DB");
    if (!db) return 0;
    // The tank text as a number for the level lookups; the text itself is what the log lines show.
    const int number = AtoiValue(tank);
    const TankLevelType type = GetTankLevelType(*db, number);
    // Settings texts read as integers. Any value other than 0 makes the tank monitor check refuse
    // a second reel at OK or reorder level.
    const int onOk = AtoiValue(context.settings.disableMultipleReelsOnOk);
    const int onReorder = AtoiValue(context.settings.disableMultipleReelsOnReorder);
    int valid = 0;
    switch (type) {
        case LEVEL_NONE:
            // The stock path logs its own verdict and returns directly, so the shared VALID and
            // STOP lines below never appear for it.
            return StockAllows(*db, number, tank, volume);
        case LEVEL_DESCRET:
            valid = HasValidDescretLevel(*db, number, onOk, onReorder);
            break;
        case LEVEL_ANALOG:
            valid = HasValidAnalogLevel(*db, number, volume);
            break;
        case LEVEL_DESCRET_ANALOG:
            // Both sources must agree. Because && stops after a refusing status word, the analog
            // query then never runs.
            valid = HasValidDescretLevel(*db, number, onOk, onReorder) != 0 &&
                    HasValidAnalogLevel(*db, number, volume) != 0;
            break;
        case LEVEL_UNKNOWN:
            // No level check applies to a tank type the system does not know: refused.
            support::LogPrintfAsync(
                '*', "HubroS-ITV: Tank[%s] Level type[%d] -> TankType unknown -> NOTVALID",
                tank.c_str(), static_cast<int>(type));
            return 0;
    }
    // A type outside the five cases would leave valid at 0 and end here as STOP.
    if (valid != 0) {
        support::LogPrintfAsync('i', "HubroS-ITV: Tank[%s] Level type[%s] vtr[OK] -> VALID",
                                tank.c_str(), LevelName(type));
        return 1;
    }
    support::LogPrintfAsync('i', "HubroS-ITV: Tank[%s] Level type[%s] vtr[STOP] -> NOTVALID",
                            tank.c_str(), LevelName(type));
    return 0;
}

// The checks run in a fixed order, and each can answer early: split, connect, part number and
// JobNumber count, the CheckDepleted switch, and finally one Status=0 query chosen by two
// settings.
uint32_t IsTankValid2(const CValidationContext& context, const std::string& tank,
                      const std::string& volume, const std::string& job) {
    const CHubroSettings& s = context.settings;
    // Unlike the work-order checks, a missing split text leaves the work order empty.
    const JobSplit split = SplitJob(job, s.splitChar);
    // The miss is only logged. The check goes on with whatever SplitJob left in workOrder and
    // line.
    if (split.notFound)
        support::LogPrintfAsync('*', "HubroS-ITV2: Input [%s] -> Splichar[%s] -> NOT_FOUND",
                                job.c_str(), s.splitChar.c_str());
    const std::string& w = split.workOrder;
    const std::string& l = split.line;

    std::optional<Connection> db =
        ConnectForCheck(context.connectionText, "HubroS-ITV2: Connect DB");
    if (!db) return 0;

    std::string part;
    try {
        // The tank's part number is read before it is known to be needed, so a failure here
        // refuses the request even when CheckDepleted is off.
        part = TankPartNumber(*db, kItv2, tank);
        static constexpr char kCountSql[] = "SELECT COUNT(*) AS jn FROM JobNumber WHERE JobNo=?";
        LogStatement(kItv2, kCountSql, {w});
        // Work orders the table does not know are not limited here.
        if (AtoiValue(db->QueryRow(kCountSql, {w}).Get("jn")) <= 0) return 1;
    } catch (const DbError& e) {
        LogDbError("HubroS-ITV2: Query DB", e);
        return 0;
    }
    // Only the exact text "1" turns the depletion check on. Any other value, empty included,
    // accepts every work order that JobNumber knows.
    if (s.checkDepleted != "1") return 1;

    const bool splitSet = !s.splitChar.empty();
    const bool partCheck = s.checkPartNo == "1";
    bool found = false;
    const std::optional<double> bound = BoundVolume(volume);
    // Only the part-number forms compare the remaining volume; a volume that is
    // no number never passes them.
    if (!partCheck || bound) {
        try {
            const char* sql = nullptr;
            Params params;
            // Two switches give four forms. A split character adds LineNo=? with the line part.
            // CheckPartNo "1" joins Fluid on the tank's part number and requires AllocVol -
            // DispVol to cover the volume. Example: AllocVol 50, DispVol 40 and volume "12.5" give
            // 10 >= 12.5, which is false, so no row and NOTVALID.
            if (splitSet && partCheck) {
                sql =
                    "SELECT JobNumber.Status FROM Fluid INNER JOIN JobNumber ON "
                    "Fluid.ArtikelNumber = "
                    "JobNumber.PartNo WHERE JobNumber.Status=0 AND JobNumber.JobNo=? AND "
                    "JobNumber.LineNo=? AND PartNo=? AND "
                    "[JobNumber].[AllocVol]-[JobNumber].[DispVol]>=?";
                // *bound is read only in the part-number forms, and the guard above lets those
                // through only when the volume parsed as a number.
                params = {w, l, part, *bound};
            } else if (splitSet) {
                sql =
                    "SELECT JobNumber.Status FROM JobNumber WHERE JobNumber.Status=0 AND "
                    "JobNumber.JobNo=? AND JobNumber.LineNo=?";
                params = {w, l};
            } else if (partCheck) {
                sql =
                    "SELECT JobNumber.Status FROM Fluid INNER JOIN JobNumber ON "
                    "Fluid.ArtikelNumber = "
                    "JobNumber.PartNo WHERE JobNumber.Status=0 AND JobNumber.JobNo=?  AND PartNo=? "
                    "AND "
                    "[JobNumber].[AllocVol]-[JobNumber].[DispVol]>=?";
                params = {w, part, *bound};
            } else {
                sql =
                    "SELECT JobNumber.Status FROM JobNumber WHERE JobNumber.Status=0 AND "
                    "JobNumber.JobNo=?";
                params = {w};
            }
            LogStatement(kItv2, sql, params);
            // Any first row is enough; its Status value is never read.
            found = db->QueryFirstRow(sql, params).has_value();
        } catch (const DbError& e) {
            // A failed query leaves found false, so it ends in the depleted verdict below.
            LogDbError("HubroS-ITV2: Query status", e);
        }
    }

    if (found) {
        if (splitSet) {
            support::LogPrintfAsync('v',
                                    "HubroS-ITV2: WorkOrder[%s] LineNo[%s] TankNo[%s] Volume[%s] "
                                    "-> source[HUBRO] -> VALID",
                                    w.c_str(), l.c_str(), tank.c_str(), volume.c_str());
        } else {
            support::LogPrintfAsync(
                'v', "HubroS-ITV2: JobNo[%s] TankNo[%s] Volume[%s] -> source[HUBRO] -> VALID",
                job.c_str(), tank.c_str(), volume.c_str());
        }
        return 1;
    }
    // Also reached when a part-number check was skipped for a volume that is no number, or when
    // the status query failed.
    if (splitSet) {
        support::LogPrintfAsync(
            '.',
            "HubroS-ITV2: Work order[%s] Line number[%s] TankNo[%s] -> Status is depleted "
            "and/or remaining volume less than Volume[%s] -> source[HUBRO] -> NOTVALID",
            w.c_str(), l.c_str(), tank.c_str(), volume.c_str());
    } else {
        support::LogPrintfAsync(
            '.',
            "HubroS-ITV2: Work order[%s] TankNo[%s] -> Status is depleted and/or remaining "
            "volume less than Volume[%s] source[HUBRO] -> NOTVALID",
            w.c_str(), tank.c_str(), volume.c_str());
    }
    return 0;
}

}  // namespace hubro
