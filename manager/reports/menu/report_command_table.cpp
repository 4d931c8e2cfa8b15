/*
 * Maps each Reports menu item to how it asks for input and what it runs. A row holds the item's
 * name, its caption id, its flow, the dialogs to show, the data command with the parameter names
 * that flow fills, and the report to show. ReportCommandTable builds the rows once, and
 * FindReportCommand looks one up by menu item name.
 */
#include "manager/reports/menu/report_command_table.h"

#include <algorithm>

namespace manager::reports {
namespace {

using D = CInputDialog;
using F = CFlow;

}  // namespace

// The table is built on the first call and lives until the program ends, so pointers into it stay
// valid. Rows may share a data command and report and differ only in flow and dialogs:
// mnuReportsOilByJobPsum (flow C, period only) and mnuReportsOilByJobCombSum (flow D, work order
// and period) both run GroupedByJobs into OilByJobsPeriodicSum with JN, StartDate, EndDate, the
// first passing "%" as JN. Parameter order follows the data command, not the dialogs:
// GroupedByGradesJob takes StartDate, EndDate, JN, FG although its dialogs ask fluid name, work
// order, then period. OilByTransactionPeriodic has no key parameter, so flow C gives it only the
// dates.
const std::vector<CReportCommandRow>& ReportCommandTable() {
    // Several commands share a data command and a report: a period report asked for by
    // period only (every key) and by a value and the period differ only in the key.
    // clang-format off
    static const std::vector<CReportCommandRow> table = {
        // System
        {"mnuReportsSystemUserList", 1461, F::A, {}, "UsersByName", {}, "UsersRpt"},
        {"mnuReportsSystemJobList", 1464, F::A, {}, "Job", {}, "JobsRpt"},
        {"mnuReportsSystemSuppliers", 1468, F::A, {}, "GroupedBySupplierID", {}, "SuppliersRpt"},
        {"mnuReportsSystemPresetsByPresetCode", 1466, F::A, {}, "ByPresetCode", {},
         "PresetsByPresetCode"},
        {"mnuReportsSystemStock", 1462, F::A, {}, "StockByTank", {}, "StockRpt"},
        {"mnuReportsSystemStockBySupplier", 1465, F::A, {}, "BySupplier", {}, "StockBySupplier"},
        {"mnuReportsSystemFillingHistoryByTank", 1463, F::B, {D::TankNo}, "TankInput", {"TN"},
         "HistoryByTank"},
        {"mnuReportsSystemHarbexTransByQAAddress", 1467, F::A, {}, "ByQAAdress", {},
         "HarbexTranByQAAddress"},
        // Totals, with sums
        {"mnuReportsOilByJobSum", 14111, F::B, {D::WO}, "GroupedByJobInput", {"JN"},
         "OilByJobsSum"},
        {"mnuReportsOilByUserSum", 14112, F::A, {}, "GroupedByUsers", {}, "OilByUsersSum"},
        {"mnuReportsOilByGradeSum", 14113, F::A, {}, "OilByGradesSum", {}, "OilByGradesSum"},
        {"mnuReportsOilByReelSum", 14114, F::A, {}, "OilByReelSum", {}, "OilByReelsSum"},
        {"mnuReportsOilBySphereSum", 14115, F::A, {}, "OilBySpheresSum", {}, "OilBySpheresSum"},
        // Totals, without sums
        {"mnuReportsOilByJob", 14121, F::B, {D::WO}, "JobInputs", {"JN"}, "OilByJobs"},
        {"mnuReportsOilByReel", 14122, F::B, {D::ReelNo}, "ReelInputs", {"RN"}, "OilByReel"},
        {"mnuReportsOilBySphere", 14125, F::B, {D::SphereNo}, "SphereInputs", {"Sphere"},
         "OilBySphere"},
        // Periodic, with sums
        {"mnuReportsOilByJobPsum", 14211, F::C, {D::TimePeriod}, "GroupedByJobs",
         {"JN", "StartDate", "EndDate"}, "OilByJobsPeriodicSum"},
        {"mnuReportsOilByUserPsum", 14212, F::C, {D::TimePeriod}, "GroupedByUser",
         {"UserID", "StartDate", "EndDate"}, "OilByUsersPeriodicSum"},
        {"mnuReportsOilByGradePsum", 14213, F::C, {D::TimePeriod}, "OilByGradesPeriodicSum",
         {"FluidGrade", "StartDate", "EndDate"}, "OilByGradesPeriodicSum"},
        {"mnuReportsOilByReelPsum", 14215, F::C, {D::TimePeriod}, "GroupedByReel",
         {"ReelNo", "StartDate", "EndDate"}, "OilByReelsPeriodicSum"},
        {"mnuReportsOilBySpherePsum", 14216, F::C, {D::TimePeriod}, "GroupedBySphere",
         {"SphereNo", "StartDate", "EndDate"}, "OilBySpheresPeriodicSum"},
        // Periodic, without sums
        {"mnuReportsOilByJobP", 14221, F::C, {D::TimePeriod}, "ByJobs",
         {"JobNo", "StartDate", "EndDate"}, "OilByJobsPeriodic"},
        {"mnuReportsOilByUserP", 14222, F::C, {D::TimePeriod}, "ByUsers",
         {"UserID", "StartDate", "EndDate"}, "OilByUsersPeriodic"},
        {"mnuReportsOilByGradeP", 14223, F::C, {D::TimePeriod}, "ByGrades",
         {"FluidName", "StartDate", "EndDate"}, "OilByGradesPeriodic"},
        {"mnuReportsOilByTransactionP", 14224, F::C, {D::TimePeriod}, "OilByTransactionPeriodic",
         {"StartDate", "EndDate"}, "OilByTransactionPeriodic"},
        {"mnuReportsOilByReelP", 14225, F::C, {D::TimePeriod}, "ByReel",
         {"RN", "StartDate", "EndDate"}, "OilByReelsPeriodic"},
        {"mnuReportsOilBySphereP", 14226, F::C, {D::TimePeriod}, "BySphere",
         {"Sphere", "StartDate", "EndDate"}, "OilBySpheresPeriodic"},
        {"mnuReportsOilByStopCodeP", 14227, F::C, {D::TimePeriod}, "ByStopCode",
         {"StopCode", "StartDate", "EndDate"}, "OilByStopCodePeriodic"},
        // Combined, with sums
        {"mnuReportsOilByJobCombSum", 14311, F::D, {D::WO, D::TimePeriod}, "GroupedByJobs",
         {"JN", "StartDate", "EndDate"}, "OilByJobsPeriodicSum"},
        {"mnuReportsOilByUserCombSum", 14312, F::D, {D::User, D::TimePeriod}, "GroupedByUser",
         {"UserID", "StartDate", "EndDate"}, "OilByUsersPeriodicSum"},
        {"mnuReportsOilByGradeCombSum", 14313, F::D, {D::Grade, D::TimePeriod},
         "OilByGradesPeriodicSum", {"FluidGrade", "StartDate", "EndDate"},
         "OilByGradesPeriodicSum"},
        {"mnuReportsOilByReelCombSum", 14314, F::D, {D::ReelNo, D::TimePeriod}, "GroupedByReel",
         {"ReelNo", "StartDate", "EndDate"}, "OilByReelsPeriodicSum"},
        {"mnuReportsOilByJobsAndGradeCombSum", 14315, F::E, {D::Grade, D::WO, D::TimePeriod},
         "GroupedByGradesJob", {"StartDate", "EndDate", "JN", "FG"},
         "OilByJobsAndGradesPeriodicSum"},
        {"mnuReportsOilBySphereCombSum", 14316, F::D, {D::SphereNo, D::TimePeriod},
         "GroupedBySphere", {"SphereNo", "StartDate", "EndDate"}, "OilBySpheresPeriodicSum"},
        {"mnuReportsFillingLimitCombSum", 14317, F::F, {D::VolLimit, D::TimePeriod}, "ByJob",
         {"StartDate", "EndDate", "VolLimit"}, "OilByJobsVolLimitPeriodicSum"},
        {"mnuReportsFrequencyOverLimit", 14318, F::F, {D::FreqLimit, D::TimePeriod}, "FreqJob",
         {"StartDate", "EndDate", "FreqLimit"}, "OilByJobsFreqLimitPeriodicSum"},
        // Combined, without sums
        {"mnuReportsOilByJobComb", 14321, F::D, {D::WO, D::TimePeriod}, "ByJobs",
         {"JobNo", "StartDate", "EndDate"}, "OilByJobsPeriodic"},
        {"mnuReportsOilByUserComb", 14322, F::D, {D::User, D::TimePeriod}, "ByUsers",
         {"UserID", "StartDate", "EndDate"}, "OilByUsersPeriodic"},
        {"mnuReportsOilByGradeComb", 14323, F::D, {D::Grade, D::TimePeriod}, "ByGrades",
         {"FluidName", "StartDate", "EndDate"}, "OilByGradesPeriodic"},
        {"mnuReportsOilByReelComb", 14324, F::D, {D::ReelNo, D::TimePeriod}, "ByReel",
         {"RN", "StartDate", "EndDate"}, "OilByReelsPeriodic"},
        {"mnuReportsOilBySphereComb", 14326, F::D, {D::SphereNo, D::TimePeriod}, "BySphere",
         {"Sphere", "StartDate", "EndDate"}, "OilBySpheresPeriodic"},
        {"mnuReportsFillingLimitComb", 14327, F::F, {D::VolLimit, D::TimePeriod},
         "VolumeWarningPeriodic_Grouping", {"StartDate", "EndDate", "VolLimit"},
         "OilByJobsVolLimitPeriodic"},
    };
    // clang-format on
    return table;
}

const CReportCommandRow* FindReportCommand(std::string_view menuItem) {
    const auto& table = ReportCommandTable();
    // A linear search from the top, so with equal names the first row wins. The string_view
    // comparison compares characters, not pointers.
    const auto it =
        std::find_if(table.begin(), table.end(),
                     [menuItem](const CReportCommandRow& row) { return menuItem == row.menuItem; });
    // An unknown or empty name gives nullptr, which callers must check before using the row.
    return it == table.end() ? nullptr : &*it;
}

}  // namespace manager::reports
