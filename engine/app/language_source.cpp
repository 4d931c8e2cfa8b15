/*
 * Implements the language file source by opening the file afresh for each lookup and turning its
 * outcome into an optional text.
 */
#include "engine/app/language_source.h"

#include "platform/odbc/language_file.h"

namespace engine {

std::optional<std::string> CLanguageFile::Lookup(std::string_view table, std::string_view language,
                                                 std::string_view key) {
    try {
        const platform::odbc::LanguageFile::Result result =
            platform::odbc::LanguageFile(path_).Lookup(table, "Id", language, std::string(key));
        // A found text is returned as is and a null cell as an empty text; every other status, and
        // any database error caught below, gives nothing, so the caller falls back to its default.
        switch (result.status) {
            case platform::odbc::LanguageFile::Status::Found:
                return result.text;
            case platform::odbc::LanguageFile::Status::NullCell:
                return std::string();  // an empty cell is an empty text
            default:
                return std::nullopt;
        }
    } catch (const platform::odbc::DbError&) {
        return std::nullopt;
    }
}

}  // namespace engine
