/*
 * Adds a dispense's volume to its work-order line in JobNumber, then may close or delete that line
 * once its allocated volume is used up. Without a split character the line is matched by work
 * order and part number. With one, it is also matched by line number, and a new line is inserted,
 * numbered one past the work order's highest, when none matches. `current` always holds the log
 * text of the statement in flight, so the catch in UpdateWorkOrder can name the query that failed.
 * Data failures are logged and end the step; other DbErrors from RethrowUnlessDataFailure reach
 * the caller.
 */
#include "services/database/transaction/work_order_update.h"

#include <cstdio>
#include <string>

#include "platform/odbc/db_error.h"
#include "services/database/transaction/transaction_steps.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

namespace {

using txn::CStatement;

void LogSuccess(support::CExtFormat& fmt, const std::string& messageTemplate) {
    support::LogPrintfAsync('i', "HubroS-FWT: %s", fmt.Format(messageTemplate).c_str());
}

// From step 2 on: the booking, then the depletion check.
void BookAndCheck(platform::odbc::Connection& db, support::CExtFormat& fmt,
                  const CHubroSettings& settings, std::string& current) {
    // An empty splitChar selects the simpler form, matched on work order and part number with no
    // line number.
    const bool split = !settings.splitChar.empty();
    std::string line;  // L: bound into statements, escaped in messages
    CStatement booking;
    if (!split) {
        booking = txn::Statement(
            fmt, "UPDATE JobNumber SET DispVol=DispVol+%.2@09 WHERE JobNo='%@07' AND PartNo='%@23'");
    } else {
        CStatement count = txn::Statement(
            fmt,
            "SELECT COUNT(*) AS Nos FROM JobNumber WHERE JobNo= '%@27' AND LineNo='%@17' AND "
            "PartNo='%@23'");
        // Set before each query so that a DbError thrown by it is logged with this statement's
        // text.
        current = count.LogText();
        const std::string found = txn::QueryValue(db, count, "Nos");
        support::LogPrintfAsync('d', "HubroS-FWT: Update job table -> Found[%s] matching records",
                                found.c_str());
        line = fmt.Format("%@17");
        // The count comes back as text, so only an exact "0" leads to the insert branch; any other
        // count, such as "2", updates the matching rows.
        if (found != "0") {
            booking.Template(fmt, "UPDATE JobNumber SET DispVol=DispVol+%.2@09 WHERE JobNo='%@27' AND LineNo=")
                .Bind(line)
                .Template(fmt, " AND PartNo='%@23'");
        } else {
            CStatement highest =
                txn::Statement(fmt, "SELECT Max(LineNo) AS LNo FROM JobNumber WHERE JobNo = '%@27'");
            current = highest.LogText();
            const std::string lno = txn::QueryValue(db, highest, "LNo");
            char next[32];
            // The new line number is one past the work order's highest: a Max of "4" gives "5".
            std::snprintf(next, sizeof next, "%i", AtoiValue(lno) + 1);
            support::LogPrintfAsync('i', "HubroS-FWT: New LineNo[%s]", next);
            // The bound line value becomes the new number, "->", then the record's own line value,
            // so the line text is now "5->3" when the record's was "3".
            line = std::string(next) + "->" + line;
            booking
                .Template(fmt, "INSERT INTO JobNumber (JobNo,LineNo,PartNo,AllocVol,DispVol) VALUES ('%@27',")
                .Bind(line)
                .Template(fmt, ",'%@23',0,%.2@09)");
        }
    }
    // The line text is spliced into templates that fmt.Format reads, so a '%' in it must be
    // escaped or it would be taken as a placeholder.
    const std::string escapedLine = txn::EscapePercent(line);
    current = booking.LogText();
    txn::Execute(db, booking);
    LogSuccess(fmt, "Add volume[%.2@09] of PartNo[%@23] to WorkOrder[%@27] LineNo[" + escapedLine +
                        "]  -> SUCCESS");

    // Only a setting of exactly "1" turns on the depletion check; anything else ends the step
    // after the booking.
    if (settings.checkDepleted != "1") return;
    CStatement depleted;
    // Uses the same bound `line` value as the booking, so it reads the row just updated or
    // inserted.
    if (split) {
        depleted.Template(fmt, "SELECT AllocVol, DispVol FROM JobNumber WHERE JobNo= '%@27' AND LineNo=")
            .Bind(line)
            .Template(fmt, " AND PartNo='%@23'");
    } else {
        depleted.Template(fmt, "SELECT AllocVol, DispVol FROM JobNumber WHERE JobNo= '%@27' AND PartNo='%@23'");
    }
    current = depleted.LogText();
    const platform::odbc::Row row = txn::QueryRow(db, depleted);
    const std::string alloc = row.Get("AllocVol");
    const std::string disp = row.Get("DispVol");
    support::LogPrintfAsync('d', "HubroS-FWT: Check depleted AllocVol[%s], DispVol[%s]",
                            alloc.c_str(), disp.c_str());
    // The line counts as depleted only when dispensed reaches allocated. With AllocVol 100 and
    // DispVol 99.5 it returns here; with 100 and 100 it goes on.
    if (txn::StrtodValue(alloc) > txn::StrtodValue(disp)) return;

    // A setting of "1" deletes the line; otherwise its Status is set to -1, which the log calls
    // CLOSED.
    const bool remove = settings.deleteOnDepletion == "1";
    CStatement action;
    std::string message;
    if (split) {
        action.Template(fmt, remove ? "DELETE FROM JobNumber WHERE JobNo='%@27' AND LineNo="
                                    : "UPDATE JobNumber SET Status=-1 WHERE JobNo='%@27' AND LineNo=")
            .Bind(line)
            .Template(fmt, " AND PartNo='%@23'");
        message = (remove ? "Delete WorkOrder[%@27] LineNo[" : "Set status to CLOSED for WorkOrder[%@27] LineNo[") +
                  escapedLine + "] PartNo[%@23] -> SUCCESS";
    } else {
        // Matches the booking's own non-split form, which used the same placeholders.
        action.Template(fmt, remove ? "DELETE FROM JobNumber WHERE JobNo='%@07' AND PartNo='%@23'"
                                    : "UPDATE JobNumber SET Status=-1 WHERE JobNo='%@07' AND PartNo='%@23'");
        message = remove ? "Delete JobNo[%@07] PartNo[%@23] -> SUCCESS"
                         : "Set status to CLOSED for JobNo[%@07] PartNo[%@23] -> SUCCESS";
    }
    current = action.LogText();
    txn::Execute(db, action);
    LogSuccess(fmt, message);
}

}  // namespace

void UpdateWorkOrder(platform::odbc::Connection& db, support::CExtFormat& fmt,
                     const CHubroSettings& settings) {
    std::string current;
    try {
        CStatement known =
            txn::Statement(fmt, "SELECT COUNT(*) AS Nos FROM JobNumber WHERE JobNo= '%@27'");
        current = known.LogText();
        // No line at all for this work order: nothing is booked, and this is logged as
        // informational rather than as an error.
        if (txn::QueryValue(db, known, "Nos") == "0") {
            support::LogPrintfAsync('i', "HubroS-FWT: Work order not found in work order table");
            return;
        }
        // A failed count or line query ends the step: no booking was built.
        BookAndCheck(db, fmt, settings, current);
    } catch (const platform::odbc::DbError& e) {
        // Only a failure on the data is absorbed here, and `current` names the statement that
        // raised it.
        txn::RethrowUnlessDataFailure(e);
        txn::LogDbError(current, e);
    } catch (const support::MsgError& e) {
        // A template the record's values cannot fill ends the step, logged under the step's name.
        txn::LogFormatError("Update work order", e.Text());
    }
}

}  // namespace hubro
