/*
 * Turns an ODBC failure into the number, source and description the error box shows, and shows
 * message boxes titled with the program title by default.
 */
#include "manager/shell/error_box.h"

#include "manager/shell/manager_context.h"
#include "platform/odbc/db_error.h"
#include "platform/ui/message_box.h"

namespace manager {
namespace {

// SQLite's generic "SQL error or missing database" result, which its driver gives a
// statement that does not compile.
constexpr long kSqliteError = 1;

bool IsStatementError(const platform::odbc::DbError& error) {
    const std::string& state = error.SqlState();
    // rfind at 0 is a prefix test: "42000" and "37000" count as statement errors.
    if (state.rfind("42", 0) == 0 || state.rfind("37", 0) == 0) return true;
    // SQLite extended result codes keep the primary code in the low byte, so 257 & 0xFF gives 1.
    return error.SqliteNative() && (error.NativeError() & 0xFF) == kSqliteError;
}

}  // namespace

CErrorInfo ErrorFromDbError(const platform::odbc::DbError& error, std::string_view dbmsName) {
    CErrorInfo info;
    // A failure while connecting is always kErrProvider, whatever its state.
    info.number = !error.DuringConnect() && IsStatementError(error) ? kErrStatement : kErrProvider;
    info.source = dbmsName.empty() ? "ODBC" : std::string(dbmsName);
    info.description = error.Text();
    return info;
}

std::string ErrorBoxText(const CErrorInfo& error) {
    return std::to_string(error.number) + "\r\n" + error.source + "\r\n" + error.description;
}

void ShowErrorBox(const CErrorInfo& error) {
    ShowMessage(ErrorBoxText(error));
}

int ShowMessage(std::string_view text, std::string_view title, unsigned flags) {
    return platform::MessageBox(text, title.empty() ? std::string_view(kProgramTitle) : title,
                                flags);
}

}  // namespace manager
