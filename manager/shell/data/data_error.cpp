/*
 * Builds the data layer's fixed errors, each from its system number, the shared error source and
 * its description. It also turns a database failure into a CDataError by way of ErrorFromDbError.
 */
#include "manager/shell/data/data_error.h"

#include "platform/odbc/db_error.h"

namespace manager {

CDataError CDataError::NoCurrentRecord() {
    return CDataError(
        {kErrNoCurrentRecord, kErrorSource,
         "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
         "requires a current record."});
}

CDataError CDataError::RowNotLocated() {
    return CDataError(
        {kErrRowNotLocated, kErrorSource,
         "Row cannot be located for updating. Some values may have been changed since it was last "
         "read."});
}

CDataError CDataError::TypeMismatch() {
    return CDataError({kErrTypeMismatch, kErrorSource, "Type mismatch"});
}

// The DBMS name only feeds ErrorFromDbError's numbering and source. Load passes an empty one when
// the connection itself fails.
CDataError CDataError::FromDb(const platform::odbc::DbError& error, std::string_view dbmsName) {
    return CDataError(ErrorFromDbError(error, dbmsName));
}

}  // namespace manager
