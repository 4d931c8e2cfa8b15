/*
 * Turns one transaction's formatted values, read from a CExtFormat through "%@NN" templates, into
 * its follow-up. Receipts are looked up in ReceiptTable by reel and sphere and handed to the print
 * queue. Twelve driver arguments go to the driver layer, and 22 quoted script lines go to the
 * script server. Each entry point catches its own errors and logs them with '*'.
 * ForwardTransaction runs the driver step before the script step, and a failure in one does not
 * stop the other.
 */
#include "services/database/forwarding/transaction_forwarding.h"

#include <exception>

#include "services/database/script_server/script_server_client.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace forwarding {
namespace {

// prefix is the script text up to the opening quote; templ is the template whose formatted value
// goes between the quotes.
struct ScriptLine {
    const char* prefix;
    const char* templ;
};

// The order of this table is the order of the lines in the parameter text.
constexpr ScriptLine kScriptLines[] = {
    {"const _TransNo = '", "%@01"},      {"const _SphereNo = '", "%@02"},
    {"const _UserId = '", "%@03"},       {"const _UserName = '", "%@04"},
    {"const _ReelNo = '", "%@05"},       {"const _FluidNo = '", "%@06"},
    {"const _JobNo = '", "%@07"},        {"const _RVolume = '", "%.2@08"},
    {"const _DVolume = '", "%.2@09"},    {"const _DVolumeTotal = '", "%.2@31"},
    {"const _LineNo = '", "%@17"},       {"const _FluidName = '", "%@21"},
    {"const _FluidPartNo = '", "%@23"},  {"const _WorkOrder = '", "%@27"},
    {"const _StopCode = '", "%@0E"},     {"const _Y = '", "%@10"},
    {"const _y = '", "%@11"},            {"const _m = '", "%@12"},
    {"const _d = '", "%@13"},            {"const _H = '", "%@14"},
    {"const _M = '", "%@15"},            {"const _S = '", "%@16"},
};

// Used only for the log line inside the DbError handler: a format failure there yields an empty
// description rather than a MsgError that would replace the database error being logged.
std::string FormatOrEmpty(const support::CExtFormat& fmt, const char* templ) {
    try {
        return fmt.Format(templ);
    } catch (const support::MsgError&) {
        return {};
    }
}

}  // namespace

// Example: O'Neil followed by a tab and X becomes O''Neil followed by a blank and X. The cast to
// unsigned char keeps bytes above 0x7F from comparing as negative, so they are copied unchanged.
std::string ScriptLiteralValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\'') {
            out += "''";
        } else if (u < 0x20 || u == 0x7F) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// A MsgError from any template leaves this function with no partial text; HandToScriptServer
// catches it, so the whole hand-over is skipped.
std::string ScriptParameterText(const support::CExtFormat& fmt) {
    std::string text;
    for (const ScriptLine& line : kScriptLines) {
        text += line.prefix;
        text += ScriptLiteralValue(fmt.Format(line.templ));
        text += "';\n";
    }
    return text;
}

// date joins the fields the script names _y, _m and _d with no separator, and time joins _H, _M
// and _S. The two volumes use the plain template, not the "%.2" form that the script lines use.
driverlayer::UlxTransaction DriverArguments(const support::CExtFormat& fmt) {
    driverlayer::UlxTransaction t;
    t.transactionNo = fmt.Format("%@01");
    t.job = fmt.Format("%@07");
    t.date = fmt.Format("%@11%@12%@13");
    t.time = fmt.Format("%@14%@15%@16");
    t.userId = fmt.Format("%@03");
    t.userName = fmt.Format("%@04");
    t.reel = fmt.Format("%@05");
    t.tank = fmt.Format("%@06");
    t.fluidName = fmt.Format("%@21");
    t.partNo = fmt.Format("%@23");
    t.dispensed = fmt.Format("%@09");
    t.requested = fmt.Format("%@08");
    return t;
}

void QueueTransactionReceipts(platform::odbc::Connection& db, const support::CExtFormat& fmt,
                              const ForwardingContext& ctx, bool replayed) {
    // Returns before any logging or query, so a replayed transaction or a context without a print
    // queue leaves no trace in the log.
    if (replayed || !ctx.printQueue) return;
    support::LogPrintfAsync('p', "HubroS-PRT: Check if printing should be done.");
    try {
        const std::string reel = fmt.Format("%@05");
        const std::string sphere = fmt.Format("%@02");
        // The logged statement shows the values inline for reading only; the query itself binds
        // them as parameters.
        support::LogPrintfAsync('s', "HubroS-PRT: SELECT * FROM ReceiptTable WHERE Reel='%s' AND SphereNo='%s'",
                                reel.c_str(), sphere.c_str());
        try {
            auto rows = db.Query("SELECT * FROM ReceiptTable WHERE Reel=? AND SphereNo=?", {reel, sphere});
            // With no matching row, the print queue is not started.
            if (!rows.Next()) {
                support::LogPrintfAsync(
                    'p', "HubroS-FWT-PRT: Check if printing should be done -> No print setup detected.");
                return;
            }
            support::LogPrintfAsync('p',
                                    "HubroS-FWT-PRT: Check if printing should be done for Reel[%s] in SphereNo[%s] "
                                    "-> Print setup detected.",
                                    reel.c_str(), sphere.c_str());
            receipts::PrintList list;
            support::LogPrintfAsync('p', "HubroS-FWT-PRT:    Fill the print array with the found prints.");
            std::string lastReel, lastSphere;
            int n = 0;
            // A do-while loop, because the check above has already moved to the first row.
            // lastReel and lastSphere keep the last row's values for the summary line.
            do {
                ++n;
                lastReel = rows.Get("Reel");
                lastSphere = rows.Get("SphereNo");
                const std::string address = rows.Get("QAAddress");
                const std::string receipt = rows.Get("Receipt");
                const std::string winPrint = rows.Get("WinPrint");
                // A receipt that cannot be added is logged, and the remaining rows are still
                // added.
                try {
                    receipts::AddReceiptToPrintQueue(fmt, list, receipt, address, winPrint, ctx.print.settings);
                    support::LogPrintfAsync('p',
                                            "HubroS-FWT-PRT:       Add Printout[%d] for Reel[%s] in SphereNo[%s] to "
                                            "Address[%s] with Receipt[%s] -> SUCCESS",
                                            n, lastReel.c_str(), lastSphere.c_str(), address.c_str(),
                                            receipt.c_str());
                } catch (const support::MsgError& e) {
                    support::LogPrintfAsync('*',
                                            "HubroS-FWT-PRT:       Add Printout[%d] for Reel[%s] in SphereNo[%s] to "
                                            "Address[%s] with Receipt[%s] -> %s -> FAILED",
                                            n, lastReel.c_str(), lastSphere.c_str(), address.c_str(),
                                            receipt.c_str(), e.c_str());
                }
            } while (rows.Next());
            support::LogPrintfAsync('p', "HubroS-FWT-PRT:    All Prints for Reel[%s] in SphereNo[%s] added",
                                    lastReel.c_str(), lastSphere.c_str());
            support::LogPrintfAsync('p', "HubroS-FWT-PRT: Since prints exist, run the print queue.");
            ctx.printQueue->Start(std::move(list), ctx.print);
        } catch (const platform::odbc::DbError& e) {
            const std::string what = FormatOrEmpty(
                fmt, "Print transaction: TransNo[%@01] WorkOrder[%@07] PartNumber[%@23] DVolume[%.2@09]");
            support::LogPrintfAsync('*', "HubroS-FWT-PRT: %s -> e[CDBException] c[%d] t[%s]", what.c_str(),
                                    e.ReturnCode(), e.Text().c_str());
        }
    } catch (const support::MsgError& e) {
        support::LogPrintfAsync('*', "HubroS-FWT-PRT: Print transaction -> e[CString] %s", e.c_str());
    }
}

void ForwardToDrivers(const support::CExtFormat& fmt, const ForwardingContext& ctx) {
    // A null driver layer means no fan-out.
    if (!ctx.drivers) return;
    try {
        // UsePartno is read on every call, so a changed setting applies from the next transaction.
        const bool usePartno = ctx.drivers->ReadUsePartno();
        ctx.drivers->DriversForwardTransaction(DriverArguments(fmt), usePartno, ctx.slowDriverCallMs);
    } catch (const support::MsgError& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Forward to drivers -> e[CString] %s", e.c_str());
    }
}

void HandToScriptServer(const support::CExtFormat& fmt) {
    try {
        scriptserver::ForwardToDriverLayer2(kTransactionEvent, ScriptParameterText(fmt));
    } catch (const support::MsgError& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Forward to script server -> e[CString] %s", e.c_str());
    }
}

void ForwardTransaction(const support::CExtFormat& fmt, const ForwardingContext& ctx) {
    ForwardToDrivers(fmt, ctx);
    HandToScriptServer(fmt);
}

ForwardingContext ServiceForwardingContext(const receipts::ReceiptSettings& settings,
                                           const std::string& systemIni) {
    ForwardingContext ctx;
    // Points at the service-wide print queue and driver layer; the context holds these pointers
    // without owning them.
    ctx.printQueue = &receipts::ServicePrintQueue();
    ctx.print = receipts::DefaultPrintContext(settings, systemIni);
    ctx.drivers = &driverlayer::ServiceDriverLayer();
    return ctx;
}

}  // namespace forwarding
