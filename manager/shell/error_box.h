#pragma once
// The manager's error box: an error's number, source and description on three lines,
// titled with the program title. The reports show their errors in the same box.

#include <string>
#include <string_view>

namespace platform::odbc {
class DbError;
}

namespace manager {

// The numbers the system's data access gives its database failures: an error in the
// statement, and any other failure of the provider.
inline constexpr long kErrStatement = -2147217900;
inline constexpr long kErrProvider = -2147467259;
// The source of the errors the manager raises itself.
inline constexpr const char* kErrorSource = "HubroManager";

struct CErrorInfo {
    long number = 0;
    std::string source;
    std::string description;
};

// A database failure as the error box shows it: kErrStatement for an error in the
// statement (SQLSTATE class 42 or 37, SQLite's SQL error), kErrProvider otherwise; the
// driver's DBMS name (dbmsName, or "ODBC" when the connection never opened) as source,
// its text as description.
CErrorInfo ErrorFromDbError(const platform::odbc::DbError& error, std::string_view dbmsName);

// "number CR LF source CR LF description".
std::string ErrorBoxText(const CErrorInfo& error);
// The box, OK button only, titled with the program title.
void ShowErrorBox(const CErrorInfo& error);

// A message box with the OK button; an empty title gives the program title.
int ShowMessage(std::string_view text, std::string_view title = {}, unsigned flags = 0);

}  // namespace manager
