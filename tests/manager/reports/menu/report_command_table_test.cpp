// The Reports menu's command table against the menu the main window builds, the six
// flows' shapes and the report files: every command resolves to a loaded layout whose
// command is the row's, with the row's parameters in order.

#include "manager/reports/menu/report_command_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "manager/reports/report_files.h"
#include "manager/shell/main_menu.h"

namespace {

using namespace manager::reports;

// Walks the menu tree depth first and records every descendant's name with its caption id. The
// item passed in is not itself recorded, and a name that appears twice keeps the id of the last
// one visited.
void CollectIds(const manager::CMenuItem& item, std::map<std::string, int16_t>& ids) {
    for (const manager::CMenuItem& child : item.children) {
        ids[child.name] = child.textId;
        CollectIds(child, ids);
    }
}

// The table must list exactly the menu's command names in the same order, and each row's caption
// id must equal the one the Reports menu tree gives that name.
TEST(ReportCommandTableTest, HoldsTheMenusCommandsInMenuOrderWithTheirCaptionIds) {
    std::vector<std::string> names;
    for (const CReportCommandRow& row : ReportCommandTable()) names.emplace_back(row.menuItem);
    EXPECT_EQ(names, manager::ReportCommandNames());
    std::map<std::string, int16_t> ids;
    CollectIds(manager::ReportsMenu(), ids);
    // A row whose name is absent from the menu reads 0 through map operator[], so it fails unless
    // its own id is also 0.
    for (const CReportCommandRow& row : ReportCommandTable())
        EXPECT_EQ(row.textId, ids[row.menuItem]) << row.menuItem;
    EXPECT_EQ(FindReportCommand("mnuReportsOilByStopCodeP")->report,
              std::string("OilByStopCodePeriodic"));
    // The Reports submenu's own name and the empty name are not commands, so lookup returns null
    // for both rather than a row.
    EXPECT_EQ(FindReportCommand("mnuReports"), nullptr);
    EXPECT_EQ(FindReportCommand(""), nullptr);
}

// What each flow asks and passes: its dialogs by kind and the parameters by type.
TEST(ReportCommandTableTest, EveryRowHasTheShapeOfItsFlow) {
    using K = CInputKind;
    using T = CParameterType;
    // A flow's allowed dialog kinds in asking order, with the parameter types of its data command
    // in declaration order.
    struct Shape {
        std::vector<K> dialogs;
        std::vector<T> parameters;
    };
    // Flows C and F each allow two shapes. C runs with or without a leading text key before the
    // period. F takes either a decimal limit or a 32-bit whole limit after the period.
    const std::map<CFlow, std::vector<Shape>> shapes = {
        {CFlow::A, {{{}, {}}}},
        {CFlow::B, {{{K::PickList}, {T::Text}}}},
        {CFlow::C,
         {{{K::Period}, {T::Text, T::Timestamp, T::Timestamp}},
          {{K::Period}, {T::Timestamp, T::Timestamp}}}},
        {CFlow::D, {{{K::PickList, K::Period}, {T::Text, T::Timestamp, T::Timestamp}}}},
        {CFlow::E,
         {{{K::PickList, K::PickList, K::Period}, {T::Timestamp, T::Timestamp, T::Text, T::Text}}}},
        {CFlow::F,
         {{{K::Limit, K::Period}, {T::Timestamp, T::Timestamp, T::Decimal}},
          {{K::Limit, K::Period}, {T::Timestamp, T::Timestamp, T::Int32}}}},
    };
    const CReportFiles& files = CReportFiles::BuiltIn();
    for (const CReportCommandRow& row : ReportCommandTable()) {
        const CReportCommand* command = files.FindCommand(row.dataCommand);
        if (!command) continue;  // the next test names it
        Shape shape;
        // Dialogs are compared by kind, so pick lists for different keys count as the same shape.
        for (CInputDialog dialog : row.dialogs) shape.dialogs.push_back(DesignOf(dialog).kind);
        for (const CCommandParameter& parameter : command->parameters)
            shape.parameters.push_back(parameter.type);
        const std::vector<Shape>& allowed = shapes.at(row.flow);
        // A row passes when its shape equals any one shape allowed for its flow. The failure
        // message names the menu item.
        EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(), [&shape](const Shape& s) {
            return s.dialogs == shape.dialogs && s.parameters == shape.parameters;
        })) << row.menuItem;
    }
    // The two limits are asked by their own dialogs.
    EXPECT_EQ(FindReportCommand("mnuReportsFrequencyOverLimit")->dialogs.front(),
              CInputDialog::FreqLimit);
    // Both F rows share one shape, so the first dialog is checked by name to tell the volume limit
    // from the frequency limit.
    EXPECT_EQ(FindReportCommand("mnuReportsFillingLimitComb")->dialogs.front(),
              CInputDialog::VolLimit);
}

TEST(ReportCommandTableTest, EveryCommandRunsAgainstALoadedCommandAndLayout) {
    const CReportFiles& files = CReportFiles::BuiltIn();
    std::vector<std::string> missing;
    for (const CReportCommandRow& row : ReportCommandTable()) {
        // A missing layout or command is collected rather than failing at once, so one run lists
        // every gap.
        const CReportLayout* layout = files.FindLayout(row.report);
        const CReportCommand* command = files.FindCommand(row.dataCommand);
        if (!layout || !command) {
            missing.push_back(std::string(row.menuItem) + " (" + row.report + ")");
            continue;
        }
        // The layout found under the row's report name must carry that name and point to the row's
        // data command.
        EXPECT_EQ(layout->report, row.report) << row.menuItem;
        EXPECT_EQ(layout->command, row.dataCommand) << row.menuItem;
        std::vector<std::string> parameters;
        for (const CCommandParameter& parameter : command->parameters)
            parameters.push_back(parameter.name);
        // Parameter names are compared in order, so the same names in a different order fail.
        EXPECT_EQ(parameters,
                  std::vector<std::string>(row.parameters.begin(), row.parameters.end()))
            << row.menuItem;
    }
    // Comparing against an empty vector prints the collected names when any are missing.
    EXPECT_EQ(missing, std::vector<std::string>{}) << "commands whose report is not built";
}

}  // namespace
