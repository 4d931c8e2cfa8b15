/*
 * Looks up one text by id in table HUBROM, in the column named for the context's current language.
 * Found text is returned as it is. A missing row gives "" silently. Every other status, and any
 * thrown error, shows the error box and also gives "".
 */
#include "manager/shell/language_texts.h"

#include "manager/shell/error_box.h"
#include "manager/shell/manager_context.h"
#include "platform/odbc/db_error.h"
#include "platform/odbc/language_file.h"

namespace manager {
namespace {

using Status = platform::odbc::LanguageFile::Status;

// "Invalid use of Null": a text read from an empty cell.
constexpr long kErrInvalidUseOfNull = 94;

}  // namespace

std::string GetLanguageText(const CManagerContext& context, int16_t id) {
    platform::odbc::LanguageFile file(context.LanguageFilePath());
    std::string dbmsName;
    try {
        platform::odbc::LanguageFile::Result result =
            file.Lookup("HUBROM", "ID", context.LanguageName(), int64_t{id}, &dbmsName);
        switch (result.status) {
            case Status::Found:
                return std::move(result.text);
            case Status::NoRow:
                // A missing id is not an error: the caller gets "" with no message.
                return {};
            case Status::NullCell:
                ShowErrorBox({kErrInvalidUseOfNull, kErrorSource, "Invalid use of Null"});
                return {};
            case Status::MissingFile:
                ShowErrorBox(
                    {kErrProvider, kErrorSource, "Could not find file '" + file.Path() + "'."});
                return {};
            case Status::UnknownLanguage:
            case Status::UnknownTable:
                // An unknown table and an unknown language column share this message.
                ShowErrorBox({kErrStatement, dbmsName.empty() ? kErrorSource : dbmsName,
                              "The language '" + context.LanguageName() +
                                  "' is not a column of table HUBROM."});
                return {};
        }
    } catch (const platform::odbc::DbError& error) {
        // Database errors are translated into the error box's own form.
        ShowErrorBox(ErrorFromDbError(error, dbmsName));
    } catch (const std::exception& error) {
        ShowErrorBox({kErrProvider, kErrorSource, error.what()});
    }
    // Reached only after a caught exception.
    return {};
}

}  // namespace manager
