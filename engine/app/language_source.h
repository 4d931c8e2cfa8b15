#pragma once
// Where the engine's texts come from: the language file "lang.lan", a SQLite
// file with one table per program part, a key column "Id" and one column per
// language.

#include <optional>
#include <string>
#include <string_view>

namespace engine {

class ILanguageSource {
public:
    virtual ~ILanguageSource() = default;
    // The text of `key` in the language's column of `table`; nothing when the
    // file, the table, the column or the row is missing or the database fails.
    // An empty value is a text like any other.
    virtual std::optional<std::string> Lookup(std::string_view table, std::string_view language,
                                              std::string_view key) = 0;
};

// The language file through platform::odbc::LanguageFile, opened for each
// lookup: the language names a column only when it matches one of the table's
// real columns other than "Id" (compared without regard to case); the key is a
// bound value. A missing file is never created.
class CLanguageFile final : public ILanguageSource {
public:
    explicit CLanguageFile(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> Lookup(std::string_view table, std::string_view language,
                                      std::string_view key) override;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace engine
