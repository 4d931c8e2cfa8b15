#pragma once
// The language file "lang.lan": a SQLite file with one table per program part, a key
// column and one text column per language, read through ODBC
// ("DRIVER=SQLite3;Database=<path>;NoCreat=1").
//
// The language is a setting, so it names a column only when it equals one of the
// table's real columns other than the key (compared without regard to case); it then
// goes into the statement as a quoted identifier. The key is a bound value. A missing
// file is never created.
//
//   platform::odbc::LanguageFile file(folder + "/lang.lan");
//   auto text = file.Lookup("HUBROM", "ID", "English", int64_t{1104});

#include <string>
#include <string_view>

#include "platform/odbc/connection.h"
#include "platform/odbc/param.h"

namespace platform::odbc {

class LanguageFile {
public:
    enum class Status {
        Found,            // the row's text (an empty text is a text like any other)
        NoRow,            // no row has the key
        NullCell,         // the row has no text in the language's column
        MissingFile,      // no such file, or a path a connection text cannot carry
        UnknownLanguage,  // the language is not a column of the table
        UnknownTable,     // the table's name is not a plain name
    };
    struct Result {
        Status status = Status::NoRow;
        std::string text;
        bool Found() const { return status == Status::Found; }
    };

    explicit LanguageFile(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    // Whether the path names an existing regular file that can be opened.
    bool Exists() const;
    // A new connection to the file. A missing file raises DbError (SQLSTATE 08001)
    // rather than being created.
    Connection Open() const;

    // One text. The file is opened and closed by each call; nothing is cached. A failure
    // of the database itself (locked, damaged, no such table) raises DbError; dbmsName,
    // when given, receives the driver's DBMS name once connected.
    Result Lookup(std::string_view table, std::string_view keyColumn, std::string_view language,
                  const Param& key, std::string* dbmsName = nullptr) const;

private:
    std::string path_;
};

// A name written as a quoted SQL identifier ("a""b" for a"b).
std::string QuotedIdentifier(std::string_view name);

}  // namespace platform::odbc
