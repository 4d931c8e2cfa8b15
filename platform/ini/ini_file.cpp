/*
 * Keeps an INI file as its lines, with the line ending and byte order mark it was read with. Each
 * line is classified afresh on every lookup as a section header, a key or other text. A lookup
 * finds the first section whose trimmed name matches without case, spanning to the next header,
 * and the first matching key in it. Edits change only the lines they must, so comments, blank
 * lines and duplicates survive Serialize.
 */
#include "platform/ini/ini_file.h"

#include "platform/text/ascii.h"

namespace platform::detail {
namespace {

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // trimmed
};

// A header without ']' still counts, its name running to the line's end, and text after ']' is
// ignored. "key = a = b" gives name key and value "a = b"; lines starting with ';' or lacking '='
// are Other.
Parsed Classify(std::string_view line) {
    Parsed p;
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return p;
    if (t.front() == '[') {
        size_t close = t.find(']');
        p.kind = Kind::Section;
        p.name =
            Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return p;
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return p;
    p.kind = Kind::Key;
    p.name = Trim(t.substr(0, eq));
    p.value = Trim(t.substr(eq + 1));
    return p;
}

}  // namespace

std::string_view Trim(std::string_view s) {
    // Only space, tab and carriage return are blanks; an all-blank string gives an empty view.
    const char* blanks = " \t\r";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

IniDocument IniDocument::Parse(std::string_view content) {
    IniDocument doc;
    // The UTF-8 byte order mark is remembered and stripped so the first header still begins with
    // '['.
    if (content.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.bom_ = true;
        content.remove_prefix(3);
    }
    // One CRLF anywhere makes every line be written back with CRLF.
    if (content.find("\r\n") != std::string_view::npos) doc.eol_ = "\r\n";
    while (!content.empty()) {
        size_t nl = content.find('\n');
        std::string_view line = content.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        doc.lines_.emplace_back(line);
        // A last line without a newline is kept, and Serialize ends every line with eol_, so such
        // a file gains a final newline. Content ending in a newline adds no empty line.
        if (nl == std::string_view::npos) break;
        content.remove_prefix(nl + 1);
    }
    return doc;
}

std::string IniDocument::Serialize() const {
    std::string out;
    if (bom_) out = "\xEF\xBB\xBF";
    for (const std::string& line : lines_) {
        out += line;
        out += eol_;
    }
    return out;
}

std::optional<IniDocument::Range> IniDocument::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        Parsed p = Classify(lines_[i]);
        if (p.kind != Kind::Section || !EqualsNoCase(p.name, Trim(section))) continue;
        size_t end = i + 1;
        while (end < lines_.size() && Classify(lines_[end]).kind != Kind::Section) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> IniDocument::FindKey(const Range& range, std::string_view key) const {
    for (size_t i = range.header + 1; i < range.end; ++i) {
        Parsed p = Classify(lines_[i]);
        if (p.kind == Kind::Key && EqualsNoCase(p.name, Trim(key))) return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    std::optional<Range> range = FindSection(section);
    if (!range) return std::nullopt;
    std::optional<size_t> line = FindKey(*range, key);
    if (!line) return std::nullopt;
    return std::string(Classify(lines_[*line]).value);
}

std::vector<std::string> IniDocument::Sections() const {
    std::vector<std::string> names;
    for (const std::string& line : lines_) {
        Parsed p = Classify(line);
        if (p.kind == Kind::Section) names.emplace_back(p.name);
    }
    return names;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    std::optional<Range> range = FindSection(section);
    if (!range) return keys;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        Parsed p = Classify(lines_[i]);
        if (p.kind == Kind::Key) keys.emplace_back(p.name);
    }
    return keys;
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string sectionName(Trim(section));
    std::string keyName(Trim(key));
    std::optional<Range> range = FindSection(sectionName);
    if (!range) {
        // A new section is appended at the end, after a blank separator unless the last line is
        // already blank.
        if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
        lines_.push_back("[" + sectionName + "]");
        lines_.push_back(keyName + "=" + std::string(value));
        return true;
    }
    if (std::optional<size_t> at = FindKey(*range, keyName)) {
        // Keep the key as the file spells it.
        std::string line = std::string(Classify(lines_[*at]).name) + "=" + std::string(value);
        // Rewrites the line as "name=value", dropping spaces around '='. A line already reading
        // exactly so is left alone, but "a = 1" set to 1 becomes "a=1" and counts as a change.
        if (line == lines_[*at]) return false;
        lines_[*at] = std::move(line);
        return true;
    }
    // After the section's last non-blank line, so that blank separators stay between sections.
    size_t insertAt = range->header + 1;
    // For "[S]", "a=1", "" the loop leaves insertAt after "a=1", so the new key goes before the
    // blank line.
    for (size_t i = range->header + 1; i < range->end; ++i) {
        if (!Trim(lines_[i]).empty()) insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                  keyName + "=" + std::string(value));
    return true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
    std::optional<Range> range = FindSection(section);
    if (!range) return false;
    std::optional<size_t> at = FindKey(*range, key);
    if (!at) return false;
    // Only the first matching key goes, and a duplicate further down then becomes the one found.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*at));
    return true;
}

bool IniDocument::DeleteSection(std::string_view section) {
    std::optional<Range> range = FindSection(section);
    if (!range) return false;
    // Removes the header through the line before the next header, comments and blank lines
    // included; a later section of the same name stays.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
    return true;
}

}  // namespace platform::detail
