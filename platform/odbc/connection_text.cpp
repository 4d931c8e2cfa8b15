/*
 * Splits an ODBC connection text into its key=value attributes, then either reads one value or
 * cuts chosen attributes out. ForEachAttribute is the only scanner. It walks the text left to
 * right, trims spaces around each key, takes braces off values, and records each attribute's byte
 * span, including its ';'. ConnectionTextValue keeps the last match. WithoutAttributesIf copies
 * the text between the dropped spans exactly as written.
 */
#include "platform/odbc/connection_text.h"

#include <strings.h>

namespace platform::odbc {

namespace {

struct Attribute {
    std::string_view name;  // blanks around it removed
    std::string value;      // braces removed, doubled '}' made single
    size_t begin = 0;       // of the attribute in the text
    size_t end = 0;         // after it and its ';'
};

// The lengths are compared first, so "DSN" never matches "DSNX" as a prefix.
bool SameKey(std::string_view name, std::string_view key) {
    return name.size() == key.size() && strncasecmp(name.data(), key.data(), key.size()) == 0;
}

// Calls `visit` with each "key=value" of the text, in order; keys without a value are
// passed over.
template <class Visit>
void ForEachAttribute(std::string_view text, Visit&& visit) {
    size_t i = 0;
    while (i < text.size()) {
        // Whichever of '=' or ';' comes first decides. A ';' first means the segment has no value,
        // so "A;B=1" skips "A" and goes on at index 2.
        const size_t equals = text.find_first_of("=;", i);
        // Trailing text with neither sign, such as "X" in "A=1;X", gives no attribute.
        if (equals == std::string_view::npos) break;
        if (text[equals] == ';') {  // a key without a value
            i = equals + 1;
            continue;
        }
        Attribute attribute;
        attribute.begin = i;
        std::string_view name = text.substr(i, equals - i);
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        attribute.name = name;
        std::string& value = attribute.value;
        size_t j = equals + 1;
        // Only a '{' right after '=' starts a braced value. " A= {x}" is read as plain text, and
        // the value is " {x}" with its space.
        if (j < text.size() && text[j] == '{') {
            for (++j; j < text.size(); ++j) {
                if (text[j] == '}') {
                    // A doubled '}' is a literal brace: "{a}}b}" gives "a}b".
                    if (j + 1 < text.size() && text[j + 1] == '}') {
                        value += '}';
                        ++j;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += text[j];
            }
            // Anything between the closing brace and the next ';' is dropped. A brace that is
            // never closed takes the rest of the text as its value.
            const size_t end = text.find(';', j);
            i = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            const size_t end = text.find(';', j);
            value.assign(text.substr(j, (end == std::string_view::npos ? text.size() : end) - j));
            i = end == std::string_view::npos ? text.size() : end + 1;
        }
        // The span includes the ';', so cutting [begin, end) removes the separator too.
        attribute.end = i;
        visit(attribute);
    }
}

}  // namespace

std::optional<std::string> ConnectionTextValue(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    ForEachAttribute(text, [&](Attribute& attribute) {
        // Later matches overwrite earlier ones, so the last of repeated keys wins.
        if (SameKey(attribute.name, key)) found = std::move(attribute.value);
    });
    return found;
}

namespace {

// The text without the attributes named `keys` that `drop` picks.
template <class Drop>
std::string WithoutAttributesIf(std::string_view text, std::initializer_list<std::string_view> keys,
                                Drop&& drop) {
    std::string out;
    size_t copied = 0;
    ForEachAttribute(text, [&](const Attribute& attribute) {
        if (!drop(attribute)) return;
        for (std::string_view key : keys) {
            if (!SameKey(attribute.name, key)) continue;
            // Copies the bytes kept since the last cut, then skips this attribute. For example,
            // "A=1;PWD=x;B=2" without PWD gives "A=1;B=2", from begin 4 and end 10.
            out.append(text.substr(copied, attribute.begin - copied));
            copied = attribute.end;
            return;
        }
    });
    // Appends the tail after the last cut, or the whole text when nothing was dropped.
    out.append(text.substr(copied));
    return out;
}

}  // namespace

std::string WithoutAttributes(std::string_view text, std::initializer_list<std::string_view> keys) {
    return WithoutAttributesIf(text, keys, [](const Attribute&) { return true; });
}

std::string WithoutBlankAttributes(std::string_view text,
                                   std::initializer_list<std::string_view> keys) {
    return WithoutAttributesIf(text, keys, [](const Attribute& attribute) {
        // Only empty or space-only values count as blank; a tab makes a value non-blank.
        return attribute.value.find_first_not_of(' ') == std::string::npos;
    });
}

}  // namespace platform::odbc
