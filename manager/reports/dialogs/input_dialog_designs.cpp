/*
 * Holds the fixed designs of the report input dialogs in a static table, built on first use, and
 * looks one up by its CInputDialog value. Each record gives the dialog kind, the object and box
 * names, and the English texts with their language ids. Pick-list records also carry the SQL that
 * fills the list; limit and period records carry an empty query.
 */
#include "manager/reports/dialogs/input_dialog_designs.h"

#include <algorithm>

namespace manager::reports {

const std::vector<CInputDialogDesign>& InputDialogDesigns() {
    // One hint serves all six pick lists and another serves both limit dialogs.
    static const char* const kWildcardHint = "(Use % as Wildcard)";
    static const char* const kLimitHint = "(Sets the warning limit.)";
    // Input_TankNo's prompt takes its title's id, and Input_FreqLimit's title the volume
    // dialog's: the language file has no texts of their own for them.
    static const std::vector<CInputDialogDesign> designs = {
        {CInputDialog::WO, CInputKind::PickList, "Input_WO", "WO number input", 1449,
         "Type WO-number", 1450, kWildcardHint, 1451, "WO_Input",
         "SELECT DISTINCT JobNo FROM FluidTransactions ORDER BY JobNo", 903, 902},
        {CInputDialog::Grade, CInputKind::PickList, "Input_Grade", "Fluid name input", 1489,
         "Type fluid name", 1490, kWildcardHint, 1451, "Grade_Input",
         "SELECT DISTINCT FluidName FROM FluidTransactions ORDER BY FluidName", 915, 914},
        {CInputDialog::ReelNo, CInputKind::PickList, "Input_ReelNo", "Reel number input", 2080,
         "Type Reel number", 1457, kWildcardHint, 1451, "ReelNo_Input",
         "SELECT DISTINCT ReelNo FROM FluidTransactions ORDER BY ReelNo", 907, 906},
        {CInputDialog::SphereNo, CInputKind::PickList, "Input_SphereNo", "Sphere number input",
         1469, "Type Sphere number", 1470, kWildcardHint, 1451, "SphereNo_Input",
         "SELECT DISTINCT SphereNo FROM FluidTransactions ORDER BY SphereNo", 911, 910},
        {CInputDialog::TankNo, CInputKind::PickList, "Input_TankNo", "Tank number input", 1241,
         "Type tank number", 1241, kWildcardHint, 1451, "TankNo_Input",
         "SELECT DISTINCT TankNo FROM TankFillingHistory ORDER BY TankNo", 905, 904},
        {CInputDialog::User, CInputKind::PickList, "Input_User", "User input", 1479, "Type UserID",
         1480, kWildcardHint, 1451, "UserID_Input",
         "SELECT DISTINCT UserID FROM FluidTransactions ORDER BY UserID", 913, 912},
        {CInputDialog::VolLimit, CInputKind::Limit, "Input_VolLimit", "Limit volume input", 5449,
         "Type volume limit", 5450, kLimitHint, 5451, "VolLimit_Input", "", 917, 916},
        {CInputDialog::FreqLimit, CInputKind::Limit, "Input_FreqLimit", "Limit volume input", 5449,
         "Type frequency limit", 5452, kLimitHint, 5451, "FreqLimit_Input", "", 919, 918},
        {CInputDialog::TimePeriod, CInputKind::Period, "Input_TimePeriod", "Time period input",
         1440, "Start time:", 1452, "YYYY-MM-DD", 1453, "picStartDate", "", 0, 0},
    };
    // Static storage, so the returned reference stays valid for the program's lifetime.
    return designs;
}

const CInputDialogDesign& DesignOf(CInputDialog dialog) {
    const auto& designs = InputDialogDesigns();
    // The found element is dereferenced without a check, so every value passed needs a row in the
    // table.
    return *std::find_if(designs.begin(), designs.end(),
                         [dialog](const CInputDialogDesign& d) { return d.dialog == dialog; });
}

}  // namespace manager::reports
