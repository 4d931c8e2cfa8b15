#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The system's template engine. Values are set under two-character ordinals
// ("01", "BR", "td") and templates name them as "%@01", with the flags, width
// and precision of a printf conversion: "%-10@07", "%5.5@01", "%.2@09".
// Templates come from INI files, database rows and receipt files, so they are
// never handed to printf: each conversion is checked and converted alone.
// Every failure throws MsgError with the system's message text and leaves the
// formatter and the output unchanged.
class CExtFormat {
public:
    CExtFormat() = default;
    virtual ~CExtFormat();
    CExtFormat(const CExtFormat&) = default;
    CExtFormat& operator=(const CExtFormat&) = default;

    // An ordinal that is not exactly two characters long is ignored.
    void SetLong(std::string_view ordinal, int32_t value);
    void SetString(std::string_view ordinal, std::string_view value);
    void SetDouble(std::string_view ordinal, double value);
    void Remove(std::string_view ordinal);
    void RemoveAll();

    // Sets "10".."16" (year, 2-digit year, month, day, hour, minute, second,
    // texts of local time) and "td" (day of the year from 1, integer). A
    // non-zero rounding first rounds `time` down to a multiple of that many
    // seconds, in the caller's variable as well.
    void SetDateTime(time_t& time, unsigned rounding = 0);

    // Date "yymmdd" (year 2000 + yy) and time "hhmmss" in local time; both
    // must be six digits.
    void SetDateTimeText(std::string_view date, std::string_view time, unsigned rounding = 0);

    void FormatTo(std::string& output, std::string_view templ) const;
    std::string Format(std::string_view templ) const;

    // Formats the content of a text file (CR LF read as LF).
    void FormatFile(std::string& output, const std::string& path) const;

    // Formats the template in [section] key of the calling module's own INI
    // file, or `def` when the key is missing.
    void FormatIniTemplate(std::string& output, std::string_view def, std::string_view section,
                           std::string_view key) const;

    // SQL mode, for SQL templates kept in settings (which quote their own
    // placeholders): each "'" inside a text value is doubled, and a negative
    // number is written in parentheses so that "x-%@09" can never form "--".
    void SetSqlMode(bool on) { sqlMode_ = on; }
    bool SqlMode() const { return sqlMode_; }

    // Width and precision above this are refused as an illegal format.
    static constexpr int kMaxWidth = 4096;

private:
    struct Entry {
        char type;  // 'd', 's' or 'f'
        std::string ordinal;
        int32_t integer = 0;
        std::string text;
        double real = 0.0;
    };

    Entry* Find(std::string_view ordinal);
    const Entry* Find(std::string_view ordinal) const;
    void Set(Entry entry);
    void AppendValue(std::string& out, std::string_view spec, const Entry& entry) const;

    std::vector<Entry> entries_;
    bool sqlMode_ = false;
};

}  // namespace support
