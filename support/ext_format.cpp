/*
 * Implements CExtFormat. Values are kept as typed entries in a vector, one per two-character
 * ordinal, and templates are scanned character by character. Each conversion is split into a spec
 * (flags, width, precision), which ParseSpec checks, and an ordinal, which Find looks up.
 * AppendValue then prints the entry with a fixed snprintf format or pads a text. FormatTo builds
 * into a local string and assigns the output only at the end, and SetDateTime builds on a copy, so
 * a throw changes neither.
 */
#include "support/ext_format.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <utility>

#include "platform/ini/ini.h"
#include "support/module_paths.h"
#include "support/msg_error.h"

namespace support {
namespace {

constexpr const char* kIllegalFormat = "f[ExtFormat] t[Illegal Format String]";
constexpr const char* kOrdinalSyntax =
    "f[ExtFormat] t[At least one %@ expresion does not follow by two correct alfanumeric ordinals]";
constexpr const char* kWrongDateTime = "f[ExtFormat] t[DateAndTime has wrong format]";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One conversion's flags, width and precision: ('-' | '0')* digits* ('.' digits*)?
struct ConversionSpec {
    bool left = false;
    bool zero = false;
    int width = 0;
    int precision = -1;  // -1: none given
};

// Reads a decimal run at `pos`; refuses values above the width limit.
bool ReadBounded(std::string_view text, size_t& pos, int& value) {
    // The check after each digit keeps value at most 40969, so the int cannot overflow. "4097"
    // fails at its fourth digit.
    value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        value = value * 10 + (text[pos] - '0');
        if (value > CExtFormat::kMaxWidth) return false;
        ++pos;
    }
    return true;
}

std::optional<ConversionSpec> ParseSpec(std::string_view text) {
    ConversionSpec spec;
    size_t pos = 0;
    // Any mix of '-' and '0' is accepted, and '-' wins over '0' in PrintNumber and in Pad.
    for (; pos < text.size() && (text[pos] == '-' || text[pos] == '0'); ++pos) {
        if (text[pos] == '-') spec.left = true;
        else spec.zero = true;
    }
    if (!ReadBounded(text, pos, spec.width)) return std::nullopt;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        if (!ReadBounded(text, pos, spec.precision)) return std::nullopt;
    }
    // Anything left over, such as a second '.', makes the spec illegal. "-05.2" gives left, zero,
    // width 5 and precision 2.
    if (pos != text.size()) return std::nullopt;
    return spec;
}

// snprintf of one number with a fixed, literal format; width and precision
// come as arguments ('*'), a negative width meaning left-aligned.
template <typename T>
std::string PrintNumber(const ConversionSpec& spec, T value, const char* plain, const char* zeroPadded) {
    // For example, width 6 left-aligned is passed as -6. Precision -1 goes through '*' as a
    // negative value, which printf treats as if it were omitted.
    const int width = spec.left ? -spec.width : spec.width;
    const char* format = (spec.zero && !spec.left) ? zeroPadded : plain;
    int size = std::snprintf(nullptr, 0, format, width, spec.precision, value);
    // The first call only measures. The buffer then gets room for the terminator, and resize drops
    // it.
    if (size < 0) throw MsgError(kIllegalFormat);
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, width, spec.precision, value);
    text.resize(static_cast<size_t>(size));
    return text;
}

void Pad(std::string& text, const ConversionSpec& spec) {
    // Only texts go through Pad, because numbers take their width from snprintf.
    if (text.size() >= static_cast<size_t>(spec.width)) return;
    const size_t fill = static_cast<size_t>(spec.width) - text.size();
    if (spec.left) text.append(fill, ' ');
    else text.insert(0, fill, ' ');
}

std::string DoubleQuotes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // Each single quote is doubled, so O'Neil becomes O''Neil.
        if (c == '\'') out += '\'';
    }
    return out;
}

// A negative number after a '-' in the template would start an SQL comment.
void ParenthesiseNegative(std::string& text) {
    size_t first = text.find_first_not_of(' ');
    // Leading spaces from right alignment are skipped when looking for the sign, so "   -5"
    // becomes "(   -5)".
    if (first != std::string::npos && text[first] == '-') text = "(" + text + ")";
}

}  // namespace

CExtFormat::~CExtFormat() = default;

CExtFormat::Entry* CExtFormat::Find(std::string_view ordinal) {
    for (Entry& e : entries_)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}

const CExtFormat::Entry* CExtFormat::Find(std::string_view ordinal) const {
    // Reuses the non-const search. The cast only selects that overload, and nothing is modified.
    return const_cast<CExtFormat*>(this)->Find(ordinal);
}

void CExtFormat::Set(Entry entry) {
    // Removing first keeps at most one entry per ordinal. A value set again moves to the end of
    // the vector.
    if (entry.ordinal.size() != 2) return;
    Remove(entry.ordinal);
    entries_.push_back(std::move(entry));
}

void CExtFormat::SetLong(std::string_view ordinal, int32_t value) {
    Set(Entry{'d', std::string(ordinal), value, {}, 0.0});
}

void CExtFormat::SetString(std::string_view ordinal, std::string_view value) {
    // Values are C texts to every consumer (ODBC, printers): stop at a NUL.
    Set(Entry{'s', std::string(ordinal), 0, std::string(value.substr(0, value.find('\0'))), 0.0});
}

void CExtFormat::SetDouble(std::string_view ordinal, double value) {
    Set(Entry{'f', std::string(ordinal), 0, {}, value});
}

void CExtFormat::Remove(std::string_view ordinal) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->ordinal == ordinal) {
            entries_.erase(it);
            return;
        }
    }
}

void CExtFormat::RemoveAll() { entries_.clear(); }

void CExtFormat::SetDateTime(time_t& time, unsigned rounding) {
    if (rounding != 0) {
        // time % rounding is negative for negative times, so rest is moved into [0, rounding).
        // With rounding 60, -70 % 60 is -10, which becomes 50, and -70 rounds down to -120.
        time_t rest = time % static_cast<time_t>(rounding);
        if (rest < 0) rest += rounding;  // round down before 1970 as well
        time -= rest;
    }
    struct tm local {};
    if (::localtime_r(&time, &local) == nullptr) throw MsgError(kWrongDateTime);
    static constexpr std::pair<const char*, const char*> kParts[] = {
        {"10", "%Y"}, {"11", "%y"}, {"12", "%m"}, {"13", "%d"}, {"14", "%H"}, {"15", "%M"}, {"16", "%S"}};
    // Updates go to a copy that is assigned back at the end, so a failure partway leaves this
    // formatter as it was.
    CExtFormat updated(*this);
    for (const auto& [ordinal, code] : kParts) {
        char text[32];
        // strftime returns 0 when a field does not fit, which would set an empty text.
        size_t n = std::strftime(text, sizeof text, code, &local);
        updated.SetString(ordinal, std::string_view(text, n));
    }
    // The local calendar day, so that the hour after midnight under summer
    // time still counts as the new day.
    updated.SetLong("td", local.tm_yday + 1);
    *this = std::move(updated);
}

void CExtFormat::SetDateTimeText(std::string_view date, std::string_view time, unsigned rounding) {
    if (date.size() != 6 || time.size() != 6) throw MsgError(kWrongDateTime);
    auto pair = [](std::string_view text, size_t pos) {
        if (!IsDigit(text[pos]) || !IsDigit(text[pos + 1])) throw MsgError(kWrongDateTime);
        return (text[pos] - '0') * 10 + (text[pos + 1] - '0');
    };
    struct tm local {};
    // tm_year counts from 1900, so yy 24 gives 2000 + 24 - 1900 = 124.
    local.tm_year = 2000 + pair(date, 0) - 1900;
    local.tm_mon = pair(date, 2) - 1;
    local.tm_mday = pair(date, 4);
    local.tm_hour = pair(time, 0);
    local.tm_min = pair(time, 2);
    local.tm_sec = pair(time, 4);
    // The value -1 lets mktime work out whether summer time applies at that local time.
    local.tm_isdst = -1;
    time_t t = std::mktime(&local);
    if (t == static_cast<time_t>(-1)) throw MsgError(kWrongDateTime);
    SetDateTime(t, rounding);
}

void CExtFormat::AppendValue(std::string& out, std::string_view specText, const Entry& entry) const {
    std::optional<ConversionSpec> spec = ParseSpec(specText);
    if (!spec) throw MsgError(kIllegalFormat);
    std::string text;
    switch (entry.type) {
        case 'd':
            text = PrintNumber(*spec, entry.integer, "%*.*d", "%0*.*d");
            if (sqlMode_) ParenthesiseNegative(text);
            break;
        case 'f':
            text = PrintNumber(*spec, entry.real, "%*.*f", "%0*.*f");
            if (sqlMode_) ParenthesiseNegative(text);
            break;
        default:
            // Cut to the precision before doubling quotes, so a cut can never split a pair.
            text = spec->precision >= 0 ? entry.text.substr(0, static_cast<size_t>(spec->precision)) : entry.text;
            if (sqlMode_) text = DoubleQuotes(text);
            Pad(text, *spec);
            break;
    }
    out += text;
}

void CExtFormat::FormatTo(std::string& output, std::string_view templ) const {
    // Text after an embedded NUL is ignored, as in a C string.
    templ = templ.substr(0, templ.find('\0'));
    std::string out;
    out.reserve(templ.size());
    size_t i = 0;
    while (i < templ.size()) {
        if (templ[i] != '%') {
            out += templ[i++];
            continue;
        }
        // "%%" writes a single '%'.
        if (i + 1 < templ.size() && templ[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        size_t at = i + 1;
        while (at < templ.size() && (IsDigit(templ[at]) || templ[at] == '.' || templ[at] == '-')) ++at;
        if (at >= templ.size() || templ[at] != '@') throw MsgError(kIllegalFormat);
        std::string_view spec = templ.substr(i + 1, at - i - 1);
        if (!ParseSpec(spec)) throw MsgError(kIllegalFormat);
        // Both ordinal characters must be present: "%@1" at the end of a template fails because at
        // + 2 reaches the size.
        if (at + 2 >= templ.size() || !IsAlnum(templ[at + 1]) || !IsAlnum(templ[at + 2]))
            throw MsgError(kOrdinalSyntax);
        std::string_view ordinal = templ.substr(at + 1, 2);
        const Entry* entry = Find(ordinal);
        if (!entry)
            throw MsgError("f[ExtFormat] t[Ordinal does not exist in this context] @[" + std::string(ordinal) + "]");
        AppendValue(out, spec, *entry);
        // Skips the '@' and the two ordinal characters.
        i = at + 3;
    }
    // The output is assigned only after the whole template has succeeded.
    output = std::move(out);
}

std::string CExtFormat::Format(std::string_view templ) const {
    std::string out;
    FormatTo(out, templ);
    return out;
}

void CExtFormat::FormatFile(std::string& output, const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MsgError("f[ExtFormat] t[Could not open file] file[" + path + "]");
    std::string content;
    try {
        // Reading the whole file can exhaust memory. The handler then seeks to the end to report
        // the file's size in the message.
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::bad_alloc&) {
        in.clear();
        in.seekg(0, std::ios::end);
        throw MsgError("f[ExtFormat] t[Could not allocate memory] sz[" + std::to_string(static_cast<long long>(in.tellg())) + "]");
    }
    // Text mode: a CR LF line end reads as LF.
    std::string text;
    text.reserve(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
        // Only a CR directly followed by LF is dropped, and a lone CR stays.
        if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
        text += content[i];
    }
    FormatTo(output, text);
}

void CExtFormat::FormatIniTemplate(std::string& output, std::string_view def, std::string_view section,
                                   std::string_view key) const {
    // The template is read from the module's own INI file, falling back to def, and then formatted
    // like any other.
    std::string templ = platform::Ini::GetString(section, key, def, GetModuleIniPath(), 1024);
    FormatTo(output, templ);
}

}  // namespace support
