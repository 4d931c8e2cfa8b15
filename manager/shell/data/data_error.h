#pragma once
// The errors of the manager's data layer as its windows report them: the system's error
// numbers with their descriptions.

#include <stdexcept>
#include <string>
#include <string_view>

#include "manager/shell/error_box.h"
#include "platform/odbc/db_error.h"

namespace manager {

// No current row: BOF or EOF, or the row was deleted.
inline constexpr long kErrNoCurrentRecord = 3021;
// An optimistic update or delete that found the row changed or gone.
inline constexpr long kErrRowNotLocated = -2147217864;
// A box that holds no number for a numeric column.
inline constexpr long kErrTypeMismatch = 13;

class CDataError : public std::runtime_error {
public:
    explicit CDataError(CErrorInfo info)
        : std::runtime_error(info.description), info_(std::move(info)) {}
    const CErrorInfo& Info() const { return info_; }
    long Number() const { return info_.number; }
    const std::string& Description() const { return info_.description; }

    static CDataError NoCurrentRecord();
    static CDataError RowNotLocated();
    static CDataError TypeMismatch();
    // A database failure, numbered as the error box numbers it.
    static CDataError FromDb(const platform::odbc::DbError& error, std::string_view dbmsName);

private:
    CErrorInfo info_;
};

// Runs `work` at an operation's boundary, where its failure becomes what the error box
// shows: a CDataError as it is, a database failure numbered as ErrorFromDbError numbers
// it (with `dbmsName` as its source), any other failure as a provider's. False when
// `work` failed; `error` then holds why.
template <class F>
bool RunGuarded(F&& work, CErrorInfo& error, std::string_view dbmsName = {}) {
    try {
        work();
        return true;
    } catch (const CDataError& e) {
        error = e.Info();
    } catch (const platform::odbc::DbError& e) {
        error = ErrorFromDbError(e, dbmsName);
    } catch (const std::exception& e) {
        error = {kErrProvider, kErrorSource, e.what()};
    }
    return false;
}

}  // namespace manager
