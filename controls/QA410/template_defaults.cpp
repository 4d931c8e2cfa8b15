/*
 * Builds the built-in receipt and report templates from text-form literals. Each literal is
 * converted through TextToModule into module form, with its trailing zeros removed. The report
 * transaction line is taken from the library rather than written here.
 */
#include "controls/QA410/template_defaults.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "controls/QA410/template_text.h"

namespace qa {
namespace {

// The templates are written in the text form's field codes ("@01") with
// line feeds; their module form ends at its zero (none of them holds code 0).
std::vector<uint8_t> ModuleForm(std::string_view text) {
    // Sized one byte past the text so the conversion is not cut: "@01\n" (four characters) gives
    // 0xFF 0x01 0x0A and two zeros, which are trimmed to three bytes.
    std::vector<uint8_t> bytes = TextToModule(text, text.size() + 1);
    bytes.erase(std::find(bytes.begin(), bytes.end(), 0), bytes.end());
    return bytes;
}

// 0x0E 0x1B "-1" text 0x1B "-0" 0x14: the text printed large and underlined.
std::string Large(std::string_view text) {
    return "\x0E\x1B-1" + std::string(text) + "\x1B-0\x14";
}

// The literal is split so that "a" is not read as part of the hexadecimal escape "\x1B".
const std::string kFeed =
    "\x1B"
    "a"
    "\x05\n";

}  // namespace

std::vector<uint8_t> DefaultReceipt() {
    return ModuleForm(Large("Dispense Receipt") +
                      "\n\nTransNo: @01\nDate:    @10-@12-@13 @14:@15:@16\nEmpNo:   @03\n"
                      "Name:    @04\nReel:    @05\nTank: @06  Fluid: @21\nJobNo:      @07\n"
                      "ReqVolume: @08\n\n" +
                      Large("Volume: @09") + "\n\n@0B\n" + kFeed);
}

std::vector<uint8_t> CompactReceipt() {
    return ModuleForm(
        "=========== Dispense receipt ==========\nTrNo: @01 (@07)\n"
        "Date: @10-@12-@13 @14:@15\nName: @04\nReel: @05 (@21)\n" +
        Large("Volume: @09") + "\n@99\n\n" + kFeed);
}

std::vector<uint8_t> DefaultReportField(const PrinterLibrary& library, ReportField field) {
    switch (field) {
        case ReportField::Header:
            return ModuleForm("@99\n" + Large("Database report") +
                              "\nPeriod: @40-@42-@43 - @50-@52-@53\nReportDate: @60-@62-@63\n"
                              "@99\n");
        case ReportField::Foot:
            return ModuleForm("@99\n1=@81\n2=@82\n@99\n" + kFeed);
        case ReportField::JobNo:
            return ModuleForm(Large("JobNo: @07") + "\n@99\n");
        case ReportField::EmpNo:
            return ModuleForm(Large("EmpNo: @03") + "\n@99\n");
        case ReportField::TransNo:
            return ModuleForm(Large("TransNo: @29") + "\n@99\n");
        case ReportField::Tank:
            return ModuleForm(Large("TankReport") + "\n@99\n");
        case ReportField::TankLine:
            return ModuleForm(Large("Tank @20") +
                              "\nName:@21\nVolume:@22\nReorder:@23\nStop:@24\n");
        case ReportField::TransLine:
            return ModuleForm(library.transactionLine);
    }
    // Reached only for a value outside the enumerators, which gives an empty template.
    return {};
}

}  // namespace qa
