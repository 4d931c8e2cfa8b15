#pragma once
// The Reports menu's 42 commands as one table, in menu order: each command's menu item
// and caption id, its flow, the dialogs it asks with (in the order shown), the data
// command its report reads with that command's parameters, and the report it shows.
//
// The flows:
//   A  no dialog; the command runs without values
//   B  a pick list; its text (v)
//   C  the period; "%" as the key (every key), s and e; a command without a key
//      parameter gets s and e only
//   D  a pick list and the period; v, s, e
//   E  fluid name, work order and the period; s, e, the work order, the fluid name
//   F  a limit and the period; s, e and the limit converted to a number
// v, s and e are the texts with the blanks at either end removed; a limit is converted
// as typed.

#include <cstdint>
#include <string_view>
#include <vector>

#include "manager/reports/dialogs/input_dialog_designs.h"

namespace manager::reports {

enum class CFlow { A, B, C, D, E, F };

struct CReportCommandRow {
    const char* menuItem;
    int16_t textId;
    CFlow flow;
    std::vector<CInputDialog> dialogs;
    const char* dataCommand;
    // The data command's parameters by name, in its order: what the flow passes.
    std::vector<const char*> parameters;
    const char* report;
};

const std::vector<CReportCommandRow>& ReportCommandTable();
// The row of a menu item; nullptr for a name that is none of the 42.
const CReportCommandRow* FindReportCommand(std::string_view menuItem);

}  // namespace manager::reports
