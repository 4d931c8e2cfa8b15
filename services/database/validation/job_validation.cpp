/*
 * Decides whether a job text names an open work order. The text is split at the configured split
 * text into work order and line, then matched against table JobNumber. When the database gives no
 * match, the job is offered to the dealer-system drivers through the context's callback.
 * IsJobValid and CheckJobInRecord share CheckJob, which treats JobNumber rows as patterns.
 * IsJobValid2, in validation model "2", first checks (when CheckPartNo is "1") that the tank's
 * part number is on the work order, then compares JobNo and LineNo exactly. Database errors are
 * logged and answer 0, except in the record check, where a failure not about the data becomes a
 * Failed verdict.
 */
#include "services/database/validation/job_validation.h"

#include <optional>

#include "platform/odbc/connection.h"
#include "services/database/driverlayer/ulx_driver.h"
#include "services/database/request_clock.h"
#include "services/database/validation/validation_sql.h"
#include "support/log_writer.h"

namespace hubro {

namespace {

using platform::odbc::Connection;
using platform::odbc::DbError;
using platform::odbc::Params;

// Log prefixes, one per check, so a log line shows whether IsJobValid, IsJobValid2 or
// IsFluidOnWorkOrder wrote it.
constexpr char kIjv[] = "HubroS-IJV: ";
constexpr char kIjv2[] = "HubroS-IJV2: ";
constexpr char kIfow[] = "HubroS-IFOW: ";
// The line text meaning no line: SplitJob gives it when no split text is configured, and
// IsFluidOnWorkOrder then accepts any line.
constexpr char kNa[] = "NA";

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The drivers' answer: the name of the driver that accepts the job, or nothing.
std::optional<std::string> AskDrivers(const CValidationContext& context, const std::string& job) {
    // Without a driver callback in the context, the drivers are never asked and count as not
    // accepting.
    if (!context.askDrivers) return std::nullopt;
    return context.askDrivers(job);
}

// Steps of IsJobValid on the database; 1 when a row matches. A database
// failure is logged, kept in `failure` and answers 0.
uint32_t MatchJobInDatabase(const CValidationContext& context, const JobSplit& split,
                            std::optional<DbError>& failure) {
    const CHubroSettings& s = context.settings;
    std::optional<Connection> db =
        ConnectForCheck(context.connectionText, "HubroS-IJV: JobNo Connect DB", &failure);
    // No connection answers 0 without a query; CheckJob still goes on to ask the drivers.
    if (!db) return 0;
    uint32_t result = 0;
    try {
        // Work order and line are both matched only when a split text is set and the job had a
        // work order before it; otherwise only JobNo is compared. The JobNumber values are the
        // patterns and the job parts the text, so a row "4###" matches work order "4123".
        if (!s.splitChar.empty() && !split.notFound) {
            // Any CheckDepleted other than "0" limits the rows to Status 0; the JobNo-only branch
            // below has no such filter.
            const char* sql = s.checkDepleted != "0"
                                  ? "SELECT JobNo, LineNo FROM JobNumber WHERE Status = 0 "
                                  : "SELECT JobNo, LineNo FROM JobNumber";
            LogStatement(kIjv, sql, {});
            auto rows = db->Query(sql);
            // The loop does not stop at the first match: every matching row is logged, and result
            // stays 1.
            while (rows.Next()) {
                const std::string jobNo = rows.Get("JobNo");
                const std::string lineNo = rows.Get("LineNo");
                if (MatchJobPattern(jobNo, split.workOrder) &&
                    MatchJobPattern(lineNo, split.line)) {
                    support::LogPrintfAsync('v',
                                            "HubroS-IJV: Work order[%s] Line number[%s] -> "
                                            "source[HUBRO] record[%s] -> VALID",
                                            split.workOrder.c_str(), split.line.c_str(),
                                            lineNo.c_str());
                    result = 1;
                }
            }
        } else {
            static constexpr char kSql[] = "SELECT DISTINCT JobNo FROM JobNumber";
            LogStatement(kIjv, kSql, {});
            auto rows = db->Query(kSql);
            // This only picks the log line: an unenforced split text is named in the log. When the
            // split text is missing from the job, workOrder here is the whole job text (see
            // SplitJobForValidation).
            const bool unenforced = !s.splitChar.empty() && s.enforceSplitChar == "0";
            while (rows.Next()) {
                const std::string jobNo = rows.Get("JobNo");
                if (!MatchJobPattern(jobNo, split.workOrder)) continue;
                result = 1;
                if (unenforced) {
                    support::LogPrintfAsync(
                        'v',
                        "HubroS-IJV: Work order[%s] Line number[%s] SplitCharEnforced[%s]-> "
                        "source[HUBRO] record[%s] -> VALID ",
                        split.workOrder.c_str(), split.line.c_str(), s.enforceSplitChar.c_str(),
                        jobNo.c_str());
                } else {
                    support::LogPrintfAsync('v',
                                            "HubroS-IJV: Work order[%s] Line number[%s] -> "
                                            "source[HUBRO] record[%s] -> VALID ",
                                            split.workOrder.c_str(), split.line.c_str(),
                                            jobNo.c_str());
                }
            }
        }
    } catch (const DbError& e) {
        LogDbError("HubroS-IJV: JobNo", e);
        // Kept for CheckJobInRecord, which tells a database failure from a refusal. Rows matched
        // before the error still leave result at 1.
        failure = e;
    }
    return result;
}

// Step 5 of IsJobValid2 on the database (model "2"); 1 when the work order
// (line) is open for the tank's fluid, or simply present.
uint32_t MatchJob2InDatabase(const CValidationContext& context, const std::string& tank,
                             const std::string& job, const JobSplit& split, bool withLine) {
    const CHubroSettings& s = context.settings;
    std::optional<Connection> db;
    try {
        // Opened here directly rather than through ConnectForCheck; an open failure is logged with
        // the connection text and answers 0.
        db.emplace(context.connectionText, RequestConnectOptions());
    } catch (const DbError& e) {
        support::LogPrintfAsync(
            '*', "HubroS: IsJobValid2 Open DB -> e[CDBException] DSN[%s] c[%d] t[%s]",
            context.connectionText.c_str(), e.ReturnCode(), e.Text().c_str());
        return 0;
    }
    const char* w = split.workOrder.c_str();
    const char* l = split.line.c_str();
    try {
        // The part number is read before CheckDepleted is looked at. TankPartNumber throws for a
        // tank without a Fluid row, so such a tank answers 0 even on the path that does not use
        // the part.
        const std::string part = TankPartNumber(*db, kIjv2, tank);
        // With CheckDepleted "1", the work order (and line) needs a Status 0 row whose PartNo is a
        // Fluid ArtikelNumber equal to the tank's part; any other value only asks that the row
        // exists. Unlike MatchJobInDatabase, JobNo and LineNo are compared exactly here, not as
        // patterns.
        if (s.checkDepleted == "1") {
            const char* sql =
                withLine ? "SELECT JobNumber.Status FROM Fluid INNER JOIN JobNumber ON "
                           "Fluid.ArtikelNumber = "
                           "JobNumber.PartNo WHERE JobNumber.Status=0 AND JobNumber.JobNo=? AND "
                           "JobNumber.LineNo=? AND PartNo = ?"
                         : "SELECT JobNumber.Status FROM Fluid INNER JOIN JobNumber ON "
                           "Fluid.ArtikelNumber = "
                           "JobNumber.PartNo WHERE JobNumber.Status=0 AND JobNumber.JobNo=? AND "
                           "PartNo = ?";
            const Params params = withLine ? Params{split.workOrder, split.line, part}
                                           : Params{split.workOrder, part};
            LogStatement(kIjv2, sql, params);
            // Only whether a first row exists matters; its contents are never read.
            const bool found = db->QueryFirstRow(sql, params).has_value();
            if (withLine) {
                support::LogPrintfAsync(
                    found ? 'v' : '.',
                    "HubroS-IJV2: Work order[%s] Line number[%s] TankNo[%s] -> source[HUBRO] -> %s",
                    w, l, tank.c_str(), found ? "VALID" : "NOTVALID");
            } else {
                support::LogPrintfAsync(
                    found ? 'v' : '.',
                    "HubroS-IJV2: Work order[%s] TankNo[%s] -> source[HUBRO] -> %s ", job.c_str(),
                    tank.c_str(), found ? "VALID" : "NOTVALID");
            }
            return found ? 1 : 0;
        }
        const char* sql =
            withLine ? "SELECT DISTINCT JobNumber.JobNo FROM JobNumber WHERE "
                       "JobNumber.JobNo=? AND JobNumber.LineNo=?"
                     : "SELECT DISTINCT JobNumber.JobNo FROM JobNumber WHERE JobNumber.JobNo=?";
        const Params params =
            withLine ? Params{split.workOrder, split.line} : Params{split.workOrder};
        LogStatement(kIjv2, sql, params);
        const bool found = db->QueryFirstRow(sql, params).has_value();
        if (withLine) {
            support::LogPrintfAsync(
                found ? 'v' : '.',
                "HubroS-IJV2: Work order[%s] Line number[%s] -> source[HUBRO] -> %s", w, l,
                found ? "VALID" : "NOTVALID");
        } else {
            support::LogPrintfAsync(found ? 'v' : '.',
                                    "HubroS-IJV2: Work order[%s] -> source[HUBRO] -> %s ",
                                    job.c_str(), found ? "VALID" : "NOTVALID");
        }
        return found ? 1 : 0;
    } catch (const DbError& e) {
        LogDbError("HubroS-IJV2: Source[HUBRO]", e);
    }
    return 0;
}

}  // namespace

// One row by TankNo. No row, like any database error, reaches the caller as DbError, and the
// caller decides how to log it.
std::string TankPartNumber(Connection& db, const char* logPrefix, const std::string& tank) {
    static constexpr char kSql[] = "SELECT ArtikelNumber FROM Fluid WHERE TankNo=?";
    const Params params{tank};
    LogStatement(logPrefix, kSql, params);
    return db.QueryRow(kSql, params).Get("ArtikelNumber");
}

JobSplit SplitJob(std::string_view job, std::string_view splitChar) {
    // Examples with split text "-": "12345-02" gives ("12345", "02", false); "-02" gives ("",
    // "02", true) because the split is at the start; "12345" gives ("", "12345", true).
    if (splitChar.empty()) return {std::string(job), kNa, false};
    const size_t p = job.find(splitChar);
    if (p == std::string_view::npos) return {"", std::string(job), true};
    // p + 1 skips one character only, so a longer split text leaves its remaining characters at
    // the front of the line.
    return {std::string(job.substr(0, p)), std::string(job.substr(p + 1)), p == 0};
}

JobSplit SplitJobForValidation(std::string_view job, std::string_view splitChar) {
    JobSplit split = SplitJob(job, splitChar);
    // Both failed forms fall back to the whole job text: "12345" with split "-" becomes ("12345",
    // "Splitchar missing"), and "-02" becomes ("-02", "Splitchar missing"). notFound stays set so
    // callers can still enforce the split text.
    if (split.notFound) {
        split.workOrder = std::string(job);
        split.line = kSplitcharMissing;
    }
    return split;
}

bool MatchJobPattern(std::string_view pattern, std::string_view text) {
    // Lengths must agree first, so no pattern character stands for zero or several characters:
    // "4###" matches "4123" but not "41234".
    if (pattern.size() != text.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char p = pattern[i];
        const char c = text[i];
        // Example: pattern "W#-@?" against "W7-A9". 'W' equals, '7' is a digit, '-' equals, 'A' is
        // a letter and '9' a letter or digit, so the answer is true.
        switch (p) {
            case '#':
                if (!IsAsciiDigit(c)) return false;
                break;
            case '?':
                if (!IsAsciiDigit(c) && !IsAsciiLetter(c)) return false;
                break;
            case '@':
                if (!IsAsciiLetter(c)) return false;
                break;
            default:
                // Any other pattern character must equal the text's exactly, so a lowercase letter
                // in the row never matches an uppercase one in the job.
                if (p != c) return false;
        }
    }
    return true;
}

namespace {

// IsJobValid's course. `inRecord`: a failure of the database itself (one a
// record is spooled for) with no driver accepting is Failed, not a refusal.
CJobCheck CheckJob(const CValidationContext& context, const std::string& job, bool inRecord) {
    const CHubroSettings& s = context.settings;
    const JobSplit split = SplitJobForValidation(job, s.splitChar);
    if (split.notFound)
        support::LogPrintfAsync('*', "HubroS-IJV: Input [%s] -> Splitchar[%s] -> NOT_FOUND",
                                job.c_str(), s.splitChar.c_str());

    std::optional<DbError> failure;
    // An enforced split text that is missing skips the database entirely. The drivers below still
    // get the job, and failure stays empty, so such a job is never Failed for the database.
    if (split.notFound && s.enforceSplitChar == "1") {
        support::LogPrintfAsync(
            '.', "HubroS-IJV : Work order[%s] LineNo[%s] SplitCharEnforced[%s] -> NOT_VALID ",
            split.workOrder.c_str(), split.line.c_str(), s.enforceSplitChar.c_str());
    } else if (MatchJobInDatabase(context, split, failure) != 0) {
        return {CJobCheck::Verdict::Valid, {}};
    }

    // The drivers get the full job text, not its split parts. They are asked even after a database
    // error, so a driver's acceptance outranks any failure.
    if (auto driver = AskDrivers(context, job)) {
        support::LogPrintfAsync('v', "HubroS-IJV: Work order[%s] -> VALID source[%s]", job.c_str(),
                                driver->c_str());
        return {CJobCheck::Verdict::Valid, {}};
    }
    // Only the record check turns CLockWaitBound::RanOut() into Failed, with its third field set.
    // This test comes before the database-failure test, so it wins when both apply; IsJobValid
    // treats either case as a plain refusal.
    if (inRecord && driverlayer::CLockWaitBound::RanOut()) {
        support::LogPrintfAsync('*', "HubroS-IJV: Work order[%s] -> a dealer-system driver busy -> NOT_DECIDED",
                                job.c_str());
        return {CJobCheck::Verdict::Failed, {}, true};
    }
    // A failure classified as Data still refuses, so a record is not held back by a problem in the
    // data itself. Other failures return the error with the Failed verdict.
    if (inRecord && failure &&
        platform::odbc::ClassifyFailure(*failure) != platform::odbc::FailureKind::Data) {
        support::LogPrintfAsync('*', "HubroS-IJV: Work order[%s] -> database failed -> NOT_DECIDED",
                                job.c_str());
        return {CJobCheck::Verdict::Failed, failure};
    }
    // Only the log line differs: with a split text both parts are shown, without one the whole
    // job.
    if (!s.splitChar.empty()) {
        support::LogPrintfAsync('.', "HubroS-IJV: Work order[%s] Line number[%s] -> NOTVALID",
                                split.workOrder.c_str(), split.line.c_str());
    } else {
        support::LogPrintfAsync('.', "HubroS-IJV: Work order[%s] -> NOTVALID", job.c_str());
    }
    return {CJobCheck::Verdict::NotValid, {}};
}

}  // namespace

uint32_t IsJobValid(const CValidationContext& context, const std::string& job) {
    // Every verdict other than Valid, Failed included, gives 0 here.
    return CheckJob(context, job, false).verdict == CJobCheck::Verdict::Valid ? 1 : 0;
}

CJobCheck CheckJobInRecord(const CValidationContext& context, const std::string& job) {
    return CheckJob(context, job, true);
}

uint32_t IsJobValid2(const CValidationContext& context, const std::string& tank,
                     const std::string& job) {
    const CHubroSettings& s = context.settings;
    // Any validation type other than "2" runs the plain work-order check, and the tank is ignored.
    if (s.validationType != "2") return IsJobValid(context, job);

    JobSplit split = SplitJobForValidation(job, s.splitChar);
    if (split.notFound)
        support::LogPrintfAsync('*', "HubroS-IJV2: Input [%s] -> Splitchar[%s] -> NOTFOUND",
                                job.c_str(), s.splitChar.c_str());

    uint32_t result = 0;
    // As in CheckJob, an enforced but missing split text refuses on the database side, and only
    // the drivers below can still accept.
    if (split.notFound && s.enforceSplitChar == "1") {
        support::LogPrintfAsync(
            '.', "HubroS-IJV2: Work order[%s] LineNo[%s] SplitCharEnforced[%s] -> NOT_VALID ",
            split.workOrder.c_str(), split.line.c_str(), s.enforceSplitChar.c_str());
    } else {
        // Stays true when CheckPartNo is not "1", so the part check is skipped and only the
        // work-order step runs.
        bool onOrder = true;
        if (s.checkPartNo == "1") {
            // A missing split text would leave "Splitchar missing" as the line. Replacing it with
            // "NA" lets IsFluidOnWorkOrder accept the part on any line and makes the later step
            // compare the work order alone.
            if (split.notFound) split.line = kNa;
            // This only picks the log line; IsFluidOnWorkOrder makes its own choice of query.
            const bool withLine = !s.splitChar.empty() && split.line != kNa;
            onOrder = IsFluidOnWorkOrder(context, split.workOrder, split.line, tank) != 0;
            const char* verdict = onOrder ? "VALID" : "NOTVALID";
            if (withLine) {
                support::LogPrintfAsync(onOrder ? 'v' : '.',
                                        "HubroS-IJV2: Work order[%s] Line number[%s] Reel on "
                                        "Tank[%s] -> source[HUBRO] -> %s",
                                        split.workOrder.c_str(), split.line.c_str(), tank.c_str(),
                                        verdict);
            } else {
                support::LogPrintfAsync(
                    onOrder ? 'v' : '.',
                    "HubroS-IJV2: Work order[%s] Reel on Tank[%s] -> source[HUBRO] -> %s ",
                    job.c_str(), tank.c_str(), verdict);
            }
        }
        if (onOrder) {
            // Recomputed because the line may have become "NA" above. Example: split "-" and job
            // "12345-02" give withLine true, so both JobNo "12345" and LineNo "02" must match;
            // with no split text, only JobNo is compared.
            const bool withLine = !s.splitChar.empty() && split.line != kNa;
            result = MatchJob2InDatabase(context, tank, job, split, withLine);
        }
    }
    // A database match returns at once; a refusal or a database error falls through to the
    // drivers.
    if (result != 0) return result;

    if (auto driver = AskDrivers(context, job)) {
        support::LogPrintfAsync('v', "HubroS-IJV2: Work order[%s] -> source[%s] -> VALID",
                                job.c_str(), driver->c_str());
        return 1;
    }
    return 0;
}

uint32_t IsFluidOnWorkOrder(const CValidationContext& context, const std::string& workOrder,
                            const std::string& line, const std::string& tank) {
    // Line "NA" means any line. A real line is used in the query only when a split text is
    // configured as well.
    const bool hasLine = line != kNa;
    std::optional<Connection> db =
        ConnectForCheck(context.connectionText, "HubroS-IFOW: Connect DB");
    // No connection answers 0, so IsJobValid2 skips its work-order step and goes straight to the
    // drivers.
    if (!db) return 0;
    try {
        const std::string part = TankPartNumber(*db, kIfow, tank);
        const bool withLine = !context.settings.splitChar.empty() && hasLine;
        const char* sql =
            withLine ? "SELECT PartNo FROM JobNumber WHERE JobNo =? AND LineNo = ? AND PartNo = ?"
                     : "SELECT PartNo FROM JobNumber WHERE JobNo =? AND PartNo = ?";
        const Params params = withLine ? Params{workOrder, line, part} : Params{workOrder, part};
        LogStatement(kIfow, sql, params);
        // The row is asked for with PartNo already equal to the part, so any row found compares
        // equal. Reading a row that is not there throws, as TankPartNumber's contract states, so
        // an absent part ends in the catch below and answers 0.
        const bool onOrder = db->QueryRow(sql, params).Get("PartNo") == part;
        const char* verdict = onOrder ? "VALID" : "NOTVALID";
        if (hasLine) {
            support::LogPrintfAsync(onOrder ? 'v' : '.',
                                    "HubroS-IFOW: Part number[%s] on Work order[%s] Line "
                                    "number[%s] -> source[HUBRO] -> %s",
                                    part.c_str(), workOrder.c_str(), line.c_str(), verdict);
        } else {
            support::LogPrintfAsync(
                onOrder ? 'v' : '.',
                "HubroS-IFOW: Part number[%s] on Work order[%s] -> source[HUBRO] -> %s",
                part.c_str(), workOrder.c_str(), verdict);
        }
        return onOrder ? 1 : 0;
    } catch (const DbError& e) {
        // Logged with the tank number, since the part number may not have been read when the error
        // came.
        if (hasLine) {
            support::LogPrintfAsync(
                '*',
                "HubroS-IFOW: Tank number[%s] on Work order[%s] Line number[%s] -> "
                "e[CDBException] c[%d] t[%s]",
                tank.c_str(), workOrder.c_str(), line.c_str(), e.ReturnCode(), e.Text().c_str());
        } else {
            support::LogPrintfAsync(
                '*',
                "HubroS-IFOW: Tank number[%s] on Work order[%s] -> e[CDBException] c[%d] t[%s]",
                tank.c_str(), workOrder.c_str(), e.ReturnCode(), e.Text().c_str());
        }
    }
    return 0;
}

}  // namespace hubro
