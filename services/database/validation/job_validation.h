// Work orders: the job text a module sends, split into work order and line,
// matched against table JobNumber (whose rows may hold patterns) and, when
// the database does not know it, put to the dealer-system drivers.
#pragma once

#include <string>
#include <string_view>

#include "services/database/request_handlers.h"
#include "services/database/validation/validation_context.h"

namespace platform::odbc {
class Connection;
}

namespace hubro {

// The line text of a job whose split text is missing.
inline constexpr char kSplitcharMissing[] = "Splitchar missing";

struct JobSplit {
    std::string workOrder;
    std::string line;
    // The split text is set but gave no work order (missing, or at the start).
    bool notFound = false;
};

// The raw split: no split text gives (job, "NA"); otherwise the text before
// the first split text and the text from one character after its start; the
// split text missing gives ("", job) with notFound set, at the start ("", rest).
JobSplit SplitJob(std::string_view job, std::string_view splitChar);
// The split of the work-order checks: a split that found no work order falls
// back to the whole job text with the line "Splitchar missing".
JobSplit SplitJobForValidation(std::string_view job, std::string_view splitChar);

// Character by character: '#' a digit, '?' a letter or digit, '@' a letter
// (ASCII only), anything else itself (case counts); both must end together.
bool MatchJobPattern(std::string_view pattern, std::string_view text);

// The tank's `ArtikelNumber` (the statement logged 's' behind logPrefix).
// Throws DbError, also when the tank has no row.
std::string TankPartNumber(platform::odbc::Connection& db, const char* logPrefix,
                           const std::string& tank);

// 1: the work order (and line) is open in the database or a driver accepts it.
uint32_t IsJobValid(const CValidationContext& context, const std::string& job);
// IsJobValid for the check inside a transaction record: a failure of the
// database itself, with no driver accepting, is Failed (a failure about the
// data still refuses, so that no record waits for ever).
CJobCheck CheckJobInRecord(const CValidationContext& context, const std::string& job);
// The same for a reel on a tank: validation model "2" also checks the tank's
// part number against the work order; model "1" is IsJobValid.
uint32_t IsJobValid2(const CValidationContext& context, const std::string& tank,
                     const std::string& job);
// 1 when the tank's part number is on the work order (line "NA": any line).
uint32_t IsFluidOnWorkOrder(const CValidationContext& context, const std::string& workOrder,
                            const std::string& line, const std::string& tank);

}  // namespace hubro
