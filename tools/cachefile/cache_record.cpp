/*
 * Converts between cache records and their comma-separated lines. Formatting cleans each field so
 * that the separators stay unambiguous. Parsing splits fields from the front, so ErrorText,
 * written last with its commas kept, takes everything after the fifteenth comma.
 */
#include "tools/cachefile/cache_record.h"

namespace cachefile {

namespace {

// CR and LF become blanks in every field. Commas become ';' unless keepCommas is set, which only
// ErrorText gets because it is the last field.
void AppendClean(std::string& out, std::string_view field, bool keepCommas) {
    for (char c : field) {
        if (c == '\r' || c == '\n') {
            out += ' ';
        } else if (c == ',' && !keepCommas) {
            out += ';';
        } else {
            out += c;
        }
    }
}

// Takes the text up to the next ',' off the front of rest (all of it when there is none).
std::string TakeField(std::string_view& rest) {
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
        std::string field(rest);
        rest = {};
        return field;
    }
    std::string field(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
    return field;
}

}  // namespace

std::string FormatCacheLine(const LeadingFields& fields, std::string_view trid,
                            std::string_view spare, std::string_view errorText) {
    std::string line;
    for (std::string_view f : fields) {
        AppendClean(line, f, false);
        line += ',';
    }
    AppendClean(line, trid, false);
    line += ',';
    AppendClean(line, spare, false);
    line += ',';
    AppendClean(line, errorText, true);
    return line;
}

CacheRecord ParseCacheLine(std::string_view line) {
    CacheRecord r;
    std::string* const leading[] = {
        &r.TransNo, &r.JobNo,     &r.Date,        &r.Time,    &r.UserID,  &r.UserName, &r.ReelNo,
        &r.TankNo,  &r.FluidName, &r.FluidPartNo, &r.DVolume, &r.RVolume, &r.Status,   &r.Trid};
    // For example, "1,2" gives TransNo "1" and JobNo "2" and leaves the rest empty, since
    // TakeField on an empty rest returns an empty field.
    for (std::string* field : leading) *field = TakeField(line);
    TakeField(line);  // the spare field
    r.ErrorText = std::string(line);
    return r;
}

}  // namespace cachefile
