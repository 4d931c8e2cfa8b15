#pragma once
// What the reports need to know of a catalogue statement without parsing SQL: where its
// '?' markers are, where its top-level ORDER BY terms begin, which text its top-level
// GROUP BY terms and select list items are, and whether it holds what the catalogue
// refuses (a second statement, a double-quoted name). Quotes, backquotes, brackets,
// comments and parentheses are skipped, so a '?' or a keyword inside them does not count.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace manager::reports {

struct CSqlShape {
    std::vector<size_t> markers;           // offsets of the '?' markers, left to right
    std::optional<size_t> orderTerms;      // offset of the first term after a top-level ORDER BY
    std::string groupTerms;                // the top-level GROUP BY terms, trimmed ("" when none)
    std::vector<std::string> selectItems;  // the first top-level SELECT's items, trimmed
    std::string firstWord;                 // its first word, "" when it starts otherwise
    std::string mainVerb;                  // its first top-level SELECT, INSERT, ...
    bool doubleQuoted = false;             // a "..." somewhere outside literals
    bool secondStatement = false;          // a ';' outside literals
    bool unterminated = false;             // a quote, comment or parenthesis left open
};

CSqlShape ScanSql(std::string_view sql);

// Whether the statement only reads: a SELECT, or a WITH whose main statement is a SELECT
// (the definitions of a WITH stand in parentheses, so its first top-level verb is the
// main statement's: "WITH x AS (SELECT ...) DELETE ..." deletes).
bool IsQuery(const CSqlShape& shape);

// The statement with the n-th marker (0-based) replaced by replacement(n).
std::string ReplaceMarkers(std::string_view sql, const CSqlShape& shape,
                           const std::function<std::string(size_t)>& replacement);

}  // namespace manager::reports
