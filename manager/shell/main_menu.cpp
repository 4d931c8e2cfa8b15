/*
 * Builds the main window's menu bar as a fixed tree of CMenuItem values and hands out read-only
 * views of it. BuildTree creates the whole tree once; MainMenuTree keeps that copy for the whole
 * run, and ReportsMenu and ReportCommandNames read the Reports branch from it. A menu's place in
 * the bar is its place in the returned vector, and an item's place in its menu is its place among
 * the children, whatever its text id. The Reports menu is found by position, so the bar's order is
 * part of the contract.
 */
#include "manager/shell/main_menu.h"

namespace manager {
namespace {

std::vector<CMenuItem> BuildTree() {
    // The Reports branch is built here and placed fourth in the bar below. A submenu's children
    // carry its id with one more digit (1410, then 14110, then 14111). Ids inside a menu are not
    // in list order (1461, 1464, 1468, ...), and the list order is the one shown and returned by
    // ReportCommandNames. Every item here has the default refusedTitleId of 0.
    CMenuItem reports{"mnuReports",
                      1400,
                      {
                          {"mnuSystem",
                           1460,
                           {
                               {"mnuReportsSystemUserList", 1461, {}},
                               {"mnuReportsSystemJobList", 1464, {}},
                               {"mnuReportsSystemSuppliers", 1468, {}},
                               {"mnuReportsSystemPresetsByPresetCode", 1466, {}},
                               {"mnuReportsSystemStock", 1462, {}},
                               {"mnuReportsSystemStockBySupplier", 1465, {}},
                               {"mnuReportsSystemFillingHistoryByTank", 1463, {}},
                               {"mnuReportsSystemHarbexTransByQAAddress", 1467, {}},
                           }},
                          {"mnuTotals",
                           1410,
                           {
                               {"mnuTotalsSum",
                                14110,
                                {
                                    {"mnuReportsOilByJobSum", 14111, {}},
                                    {"mnuReportsOilByUserSum", 14112, {}},
                                    {"mnuReportsOilByGradeSum", 14113, {}},
                                    {"mnuReportsOilByReelSum", 14114, {}},
                                    {"mnuReportsOilBySphereSum", 14115, {}},
                                }},
                               {"mnuTotalsNotSum",
                                14120,
                                {
                                    {"mnuReportsOilByJob", 14121, {}},
                                    {"mnuReportsOilByReel", 14122, {}},
                                    {"mnuReportsOilBySphere", 14125, {}},
                                }},
                           }},
                          {"mnuPERIODIC",
                           1420,
                           {
                               {"mnuPERIODICsum",
                                14210,
                                {
                                    {"mnuReportsOilByJobPsum", 14211, {}},
                                    {"mnuReportsOilByUserPsum", 14212, {}},
                                    {"mnuReportsOilByGradePsum", 14213, {}},
                                    {"mnuReportsOilByReelPsum", 14215, {}},
                                    {"mnuReportsOilBySpherePsum", 14216, {}},
                                }},
                               {"mnuPERIODICnosum",
                                14220,
                                {
                                    {"mnuReportsOilByJobP", 14221, {}},
                                    {"mnuReportsOilByUserP", 14222, {}},
                                    {"mnuReportsOilByGradeP", 14223, {}},
                                    {"mnuReportsOilByTransactionP", 14224, {}},
                                    {"mnuReportsOilByReelP", 14225, {}},
                                    {"mnuReportsOilBySphereP", 14226, {}},
                                    {"mnuReportsOilByStopCodeP", 14227, {}},
                                }},
                           }},
                          {"mnuCombined",
                           1430,
                           {
                               {"mnuCombinedSum",
                                14310,
                                {
                                    {"mnuReportsOilByJobCombSum", 14311, {}},
                                    {"mnuReportsOilByUserCombSum", 14312, {}},
                                    {"mnuReportsOilByGradeCombSum", 14313, {}},
                                    {"mnuReportsOilByReelCombSum", 14314, {}},
                                    {"mnuReportsOilByJobsAndGradeCombSum", 14315, {}},
                                    {"mnuReportsOilBySphereCombSum", 14316, {}},
                                    {"mnuReportsFillingLimitCombSum", 14317, {}},
                                    {"mnuReportsFrequencyOverLimit", 14318, {}},
                                }},
                               {"mnuCombinedNoSum",
                                14320,
                                {
                                    {"mnuReportsOilByJobComb", 14321, {}},
                                    {"mnuReportsOilByUserComb", 14322, {}},
                                    {"mnuReportsOilByGradeComb", 14323, {}},
                                    {"mnuReportsOilByReelComb", 14324, {}},
                                    {"mnuReportsOilBySphereComb", 14326, {}},
                                    {"mnuReportsFillingLimitComb", 14327, {}},
                                }},
                           }},
                      }};
    // Bar order is File, View, Manage, Reports, Window, Help, so Reports has index 3, the index
    // ReportsMenu reads. Only the Manage items give a fourth value (refusedTitleId). The others
    // keep 0. mnuHelpBar0 has text id 0, which makes it a separator.
    return {
        {"mnuFile", 1010, {{"mnuFileExit", 1019, {}}}},
        {"mnuView",
         1200,
         {
             {"mnuViewTransaction", 1210, {}},
             {"mnuViewTransactionsTab", 1220, {}},
             {"mnuViewUsersTab", 1230, {}},
             {"mnuViewTankHistoryByTankTab", 1240, {}},
             {"mnuViewTankMessageHistoryTab", 1250, {}},
             {"mnuViewHarbexTransTab", 1260, {}},
         }},
        {"mnuManage",
         1300,
         {
             {"mnuManageJobs", 1310, {}, 2300},
             {"mnuManageUsers", 1320, {}, 2400},
             {"mnuManageTanks", 1330, {}, 2200},
             {"mnuManagePrinting", 1340, {}, 2350},
             {"mnuManagePresets", 1360, {}, 4000},
             {"mnuManageSuppliers", 1370, {}, 2500},
             {"mnuManageAdmin", 1380, {}, 6000},
         }},
        reports,
        {"mnuWindow",
         1500,
         {
             {"mnuWindowCascade", 1510, {}},
             {"mnuWindowTileHorizontal", 1520, {}},
             {"mnuWindowTileVertical", 1530, {}},
         }},
        {"mnuHelp",
         1600,
         {
             {"mnuHelpContents", 1610, {}},
             {"mnuHelpSearchForHelpOn", 1620, {}},
             {"mnuHelpBar0", 0, {}},
             {"mnuHelpAbout", 1640, {}},
         }},
    };
}

// Walks the tree depth-first, in list order. An item with children adds nothing itself, only its
// leaves. A leaf with text id 0 is a separator and is skipped. The check for separators applies
// only to leaves.
void CollectLeaves(const CMenuItem& item, std::vector<std::string>& names) {
    if (!item.IsSubMenu()) {
        if (!item.IsSeparator()) names.emplace_back(item.name);
        return;
    }
    for (const CMenuItem& child : item.children) CollectLeaves(child, names);
}

}  // namespace

// A function-local static. It is built on the first call, the language makes that first build
// happen once even across threads, and it lives until the program ends. The references handed out
// here therefore stay valid for the whole run.
const std::vector<CMenuItem>& MainMenuTree() {
    static const std::vector<CMenuItem> tree = BuildTree();
    return tree;
}

// Depends on the bar order in BuildTree. If a menu is inserted before Reports, this returns the
// wrong menu. If the bar has fewer than four menus, at() throws std::out_of_range.
const CMenuItem& ReportsMenu() {
    return MainMenuTree().at(3);
}

// Builds a new vector on each call. With the tree above it holds 42 names: 8 System, 5 and 3
// Totals, 5 and 7 Periodic, 8 and 6 Combined. The first is mnuReportsSystemUserList and the last
// is mnuReportsFillingLimitComb.
std::vector<std::string> ReportCommandNames() {
    std::vector<std::string> names;
    CollectLeaves(ReportsMenu(), names);
    return names;
}

}  // namespace manager
