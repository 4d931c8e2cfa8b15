/*
 * The two library entries and the lookup of a module type's memory layout. Both entries are fixed
 * at compile time (constinit). They differ in names, class ids, caption texts, the deleting-status
 * flag and the built-in transaction line.
 */
#include "controls/QA410/printer_library.h"

#include "controls/QA410/printer_memory.h"

namespace qa {

constinit const PrinterLibrary kQA410Library = {
    "QA410",
    {"QA410", "QA411"},
    "CQA410Ctrl",
    "QA410.QA410Ctrl.1",
    "{57604646-3DE0-4D97-AACB-2B9869D02C0D}",
    "{57604646-3DE0-4d97-AACB-2B9869D02C0D}",
    "QA41x",
    "Users in %s with address %4.4X.",
    true,
    "TransNo:@01 Date:@10-@12-@13 @14:@15:@16\n"
    " EmpNo:@03 Reel:@05 Vol:@09 Open:@08 JobNo:@07 Tank:@06\n",
};

constinit const PrinterLibrary kQA310Library = {
    "QA310",
    {"QA310", "QA311"},
    "CQA310Ctrl",
    "QA310.QA310Ctrl.1",
    "{73440B65-08CF-11D6-8E48-0010A4F2282F}",
    "{73440B65-08CF-11D6-8E48-0010A4F2282F}",
    "QA31x",
    "Userss in %s with address %4.4X.",
    false,
    "Transno:@01 Date:@10-@12-@13 @14:@15:@16\n"
    "EmpNo:@03 Reel:@05 Vol:@09 Open:@08 Jobno:@07 Tank:@06\n",
};

std::optional<PrinterModel> ModelOf(const PrinterLibrary& library, std::string_view moduleType) {
    // models[0] gets 912 ring records, the user table at kUserTableSmall and 32 users; models[1]
    // gets 896, kUserTableLarge and 64. The comparison is exact, so "qa410" or "QA410 " has no
    // model.
    if (moduleType == library.models[0]) return PrinterModel{912, kUserTableSmall, 32};
    if (moduleType == library.models[1]) return PrinterModel{896, kUserTableLarge, 64};
    return std::nullopt;
}

}  // namespace qa
