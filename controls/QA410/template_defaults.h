// The built-in receipt and report templates, in module form (control bytes
// included; 0x0E 0x1B "-1" ... 0x1B "-0" 0x14 print double-width underlined,
// 0x1B "a" 0x05 feeds the paper).
#pragma once

#include <cstdint>
#include <vector>

#include "controls/QA410/printer_library.h"

namespace qa {

std::vector<uint8_t> DefaultReceipt();
std::vector<uint8_t> CompactReceipt();

// The report block's fields.
enum class ReportField { Header, Foot, JobNo, EmpNo, TransNo, Tank, TankLine, TransLine };

struct ReportFieldPlace {
    ReportField field;
    uint32_t offset;  // in the 1024-byte block
    uint32_t size;
    int editId;  // the reports dialog's edit
};

// The foot ends where the job number subheader begins: a foot running into
// it would print that subheader as its own tail and lose its terminating zero.
constexpr ReportFieldPlace kReportFields[] = {
    {ReportField::Header, 0, 128, 219},     {ReportField::Foot, 128, 64, 220},
    {ReportField::JobNo, 192, 32, 221},     {ReportField::EmpNo, 224, 32, 222},
    {ReportField::TransNo, 256, 32, 223},   {ReportField::Tank, 288, 32, 224},
    {ReportField::TankLine, 512, 256, 226}, {ReportField::TransLine, 768, 256, 225},
};

// The built-in template of a report field (the transaction line is the library's).
std::vector<uint8_t> DefaultReportField(const PrinterLibrary& library, ReportField field);

}  // namespace qa
