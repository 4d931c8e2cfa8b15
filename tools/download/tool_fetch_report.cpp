/*
 * Fills the fetch steps' hooks with the download tool's texts: each step writes the activity line
 * through the callback and a log line keyed by the module's address. Convert turns a fetched
 * record into the CExtFormat values that the line template names. It rereads the docking settings
 * from the INI file each time and opens a database connection only for the look-ups those settings
 * ask for.
 */
#include "tools/download/tool_fetch_report.h"

#include "engineclient/module_requests.h"
#include "platform/odbc/connection.h"
#include "services/docking/docking_settings.h"
#include "services/docking/pc_lookups.h"
#include "services/docking/qa_conversion.h"
#include "support/log_writer.h"

namespace download {

using docking::CQaModuleState;

CToolFetchReport::CToolFetchReport(std::function<void(const std::string&)> activity,
                                   std::string iniPath, std::string connectionText,
                                   std::string lineFormat, time_t now)
    : activity_(std::move(activity)),
      iniPath_(std::move(iniPath)),
      connectionText_(std::move(connectionText)),
      lineFormat_(std::move(lineFormat)),
      now_(now) {}

void CToolFetchReport::UserListStarting(const CQaModuleState& m) {
    activity_("Downloading user database");
    support::LogPrintfAsync('.', "%4.4X:   Downloading user database", m.address);
}

void CToolFetchReport::UserListLoaded(const CQaModuleState& m) {
    support::LogPrintfAsync('.', "%4.4X:   -> User database downloaded", m.address);
}

std::string CToolFetchReport::UserListFailure() const {
    return "Error while downloading user database";
}

void CToolFetchReport::FetchingRecord(const CQaModuleState& m, uint32_t n) {
    support::LogPrintf('m', "%4.4X: Downloading next record [%d] ?", m.address,
                       static_cast<int>(n));
}

void CToolFetchReport::FindReplied(const CQaModuleState& m, const docking::ReplyBuffer& reply) {
    // Reply entries 1 to 5 are logged; entry 0 is left out.
    support::LogPrintf('c', "%4.4X:   -> r1[%d] r2[%d] r3[%d] r4[%d] r5[%d]", m.address, reply[1],
                       reply[2], reply[3], reply[4], reply[5]);
}

void CToolFetchReport::Failure(const CQaModuleState& m, const std::string& text) {
    activity_(text);
    support::LogPrintf('*', "%4.4X:   -> %s", m.address, text.c_str());
}

void CToolFetchReport::NotResponding(const CQaModuleState& m) {
    Failure(m, m.typeName + " is not responding");
}

void CToolFetchReport::FindFailed(const CQaModuleState& m, int result) {
    // Any result other than these two reports nothing here.
    if (result == MODULE_NO_ENGINE) Failure(m, "Engine/Server is not running");
    if (result == MODULE_FAILED) NotResponding(m);
}

void CToolFetchReport::FluidNameFailed(const CQaModuleState& m, int result) {
    if (result == MODULE_NO_ENGINE) Failure(m, "Server is not running");
    if (result == MODULE_FAILED) NotResponding(m);
}

void CToolFetchReport::Convert(support::CExtFormat& fmt, const CQaModuleState& m,
                               const docking::CQaRecord& record, const std::string& fluidName) {
    // The settings are read per record, so a change to the INI file takes effect from the next
    // record.
    const docking::CDockingSettings settings = docking::ReadDockingSettings(iniPath_);
    docking::SetRecordValues(fmt, record, settings.splitChar);
    // Each look-up opens its own connection and closes it after reading.
    if (settings.pcUserName) {
        const auto name = docking::DbStep(docking::kUserLookUpStep, [&] {
            platform::odbc::Connection db(connectionText_);
            return docking::LookUpUserName(db, fmt.Format("%@03"), m.address);
        });
        // A look-up that gives nothing falls back to the name from the module's user list.
        fmt.SetString("04", name ? *name : docking::UserNameFromList(m, record.employee));
    } else if (lineFormat_.find("@04") != std::string::npos) {
        fmt.SetString("04", docking::UserNameFromList(m, record.employee));
    }
    if (settings.pcFluidNameAndPartNo) {
        const auto fluid = docking::DbStep(docking::kFluidLookUpStep, [&] {
            platform::odbc::Connection db(connectionText_);
            return docking::LookUpFluid(db, fmt.Format("%@06"), m.address);
        });
        // Fields 21 and 23 get the name and the part number; without a look-up result, both get
        // the module's fluid name.
        fmt.SetString("21", fluid ? fluid->name : fluidName);
        fmt.SetString("23", fluid ? fluid->partNumber : fluidName);
    } else {
        fmt.SetString("21", fluidName);
        fmt.SetString("23", fluidName);
    }
    const int number = static_cast<int>(record.number);
    const docking::CRecordDateTime when =
        docking::RecordDateTime(record.moduleTime, settings.pcTime, now_);
    // The log tells whether the record's own time was used or replaced.
    if (when.fromModule) {
        support::LogPrintf('t', "%4.4X:     -> TransNo[%d] Date[%s] Time[%s]", m.address, number,
                           when.date.c_str(), when.time.c_str());
    } else {
        support::LogPrintf('.', "%4.4X:     -> TransNo[%d] DateTime is empty or invalid", m.address,
                           number);
        support::LogPrintf('.', "%4.4X:     -> TransNo[%d] DateTime is set to Date[%s] Time[%s].",
                           m.address, number, when.date.c_str(), when.time.c_str());
    }
    fmt.SetDateTimeText(when.date, when.time);
    // The module's address goes in as four hex digits under the key "PA".
    fmt.SetString("PA", docking::FourDigitHexAddress(m.address));
}

}  // namespace download
