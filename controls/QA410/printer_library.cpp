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
    "TransNo:\xFF\x01 Date:\xFF\x10-\xFF\x12-\xFF\x13 \xFF\x14:\xFF\x15:\xFF\x16\n"
    " EmpNo:\xFF\x03 Reel:\xFF\x05 Vol:\xFF\x09 Open:\xFF\x08 JobNo:\xFF\x07 Tank:\xFF\x06\n",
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
    "Transno:\xFF\x01 Date:\xFF\x10-\xFF\x12-\xFF\x13 \xFF\x14:\xFF\x15:\xFF\x16\n"
    "EmpNo:\xFF\x03 Reel:\xFF\x05 Vol:\xFF\x09 Open:\xFF\x08 Jobno:\xFF\x07 Tank:\xFF\x06\n",
};

std::optional<PrinterModel> ModelOf(const PrinterLibrary& library, std::string_view moduleType) {
    if (moduleType == library.models[0]) return PrinterModel{912, kUserTableSmall, 32};
    if (moduleType == library.models[1]) return PrinterModel{896, kUserTableLarge, 64};
    return std::nullopt;
}

}  // namespace qa
