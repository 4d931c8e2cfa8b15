/*
 * Scans a statement once, left to right, tracking parenthesis depth and a few offsets, and fills a
 * CSqlShape. IsQuery and ReplaceMarkers only read that shape, and ReplaceMarkers needs the same
 * text the shape was scanned from. Quoted runs, comments and bracketed names are jumped over
 * whole, and keywords count only at depth 0, so literals and subqueries never move the offsets.
 * After the loop, the select list is cut at the recorded top-level commas and the GROUP BY text at
 * the clause that ends it.
 */
#include "manager/reports/sql_text.h"

#include <algorithm>
#include <cctype>

#include "platform/text/ascii.h"

namespace manager::reports {
namespace {

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The words that begin a statement (or a WITH's main statement).
bool IsStatementVerb(std::string_view word) {
    // Compared without case, so "select" matches. WITH is not listed, which lets the first verb
    // after a WITH's parenthesised definitions become mainVerb.
    for (const char* verb :
         {"SELECT", "INSERT", "UPDATE",   "DELETE",    "REPLACE", "VALUES",  "CREATE",  "DROP",
          "ALTER",  "PRAGMA", "ATTACH",   "DETACH",    "VACUUM",  "REINDEX", "ANALYZE", "BEGIN",
          "COMMIT", "END",    "ROLLBACK", "SAVEPOINT", "RELEASE", "EXPLAIN"}) {
        if (platform::EqualsNoCase(word, verb)) return true;
    }
    return false;
}

// Skips blanks and comments from `at`; returns the next offset.
size_t SkipSpace(std::string_view sql, size_t at) {
    while (at < sql.size() && std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
    return at;
}

}  // namespace

CSqlShape ScanSql(std::string_view sql) {
    CSqlShape shape;
    int depth = 0;
    std::optional<size_t> groupStart;
    size_t groupEnd = std::string_view::npos;  // where the grouping terms end; npos: the text's end
    std::optional<size_t> selectStart;
    std::optional<size_t> selectEnd;
    std::vector<size_t> selectCommas;
    bool anyToken = false;  // something other than blanks and comments came already
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        // A quote, backquote or double quote is closed by the same character, and '[' by ']'. With
        // no close, unterminated is set and i passes the text's end, so the loop stops.
        if (c == '\'' || c == '`' || c == '"' || c == '[') {
            anyToken = true;
            const char close = c == '[' ? ']' : c;
            if (c == '"') shape.doubleQuoted = true;
            size_t j = i + 1;
            for (;;) {
                if (j >= sql.size()) {
                    shape.unterminated = true;
                    break;
                }
                if (sql[j] == close) {
                    // A doubled quote stands for itself inside the literal.
                    if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
                        // In 'it''s' the pair in the middle is stepped over and the literal ends
                        // at the final quote. Brackets have no such escape.
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
            continue;
        }
        // A line comment runs up to the newline, which is left for the next round; at the text's
        // end it simply ends the scan.
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            while (i < sql.size() && sql[i] != '\n') ++i;
            continue;
        }
        // An unclosed block comment stops the scan, so nothing after it is looked at.
        if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            if (end == std::string_view::npos) {
                shape.unterminated = true;
                break;
            }
            i = end + 2;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)) && !IsWordChar(c)) anyToken = true;
        if (c == '(') ++depth;
        // Depth can drop below 0 on a stray ')'. No keyword counts until it is back at 0, and the
        // check after the loop marks the imbalance.
        if (c == ')') --depth;
        if (c == '?') shape.markers.push_back(i);
        if (c == ';') shape.secondStatement = true;
        // Commas count only at depth 0, between the first top-level SELECT and its FROM, so "f(a,
        // b)" stays one item.
        if (c == ',' && depth == 0 && selectStart && !selectEnd) selectCommas.push_back(i);
        // Whole words are read only at depth 0. Inside parentheses, word characters reach the
        // bottom of the loop and are passed one at a time.
        if (depth == 0 && IsWordChar(c) && (i == 0 || !IsWordChar(sql[i - 1]))) {
            size_t end = i;
            while (end < sql.size() && IsWordChar(sql[end])) ++end;
            const std::string_view word = sql.substr(i, end - i);
            // firstWord is set only when nothing came before, so a statement opening with '(' or a
            // quote leaves it empty.
            if (!anyToken) shape.firstWord = std::string(word);
            anyToken = true;
            if (shape.mainVerb.empty() && IsStatementVerb(word)) shape.mainVerb = std::string(word);
            const bool clauseEnd =
                platform::EqualsNoCase(word, "HAVING") || platform::EqualsNoCase(word, "ORDER") ||
                platform::EqualsNoCase(word, "LIMIT") || platform::EqualsNoCase(word, "WINDOW");
            // The GROUP BY terms end at the first HAVING, ORDER, LIMIT or WINDOW after them;
            // otherwise they run to the text's end.
            if (groupStart && groupEnd == std::string_view::npos && clauseEnd) groupEnd = i;
            // selectStart is the offset just past the word SELECT, where the first item begins.
            if (!selectStart && platform::EqualsNoCase(word, "SELECT")) selectStart = end;
            if (selectStart && !selectEnd && platform::EqualsNoCase(word, "FROM")) selectEnd = i;
            if (platform::EqualsNoCase(word, "ORDER") || platform::EqualsNoCase(word, "GROUP")) {
                const size_t next = SkipSpace(sql, end);
                // BY must be a whole word after the blanks, so "ORDER BYE" does not count.
                if (next + 2 <= sql.size() && platform::EqualsNoCase(sql.substr(next, 2), "BY") &&
                    (next + 2 == sql.size() || !IsWordChar(sql[next + 2]))) {
                    const size_t terms = SkipSpace(sql, next + 2);
                    if (platform::EqualsNoCase(word, "ORDER")) {
                        shape.orderTerms = terms;
                    } else {
                        // A later top-level GROUP BY starts the terms over and reopens their end.
                        groupStart = terms;
                        groupEnd = std::string_view::npos;
                    }
                    // The scan resumes at the first term, so markers and parentheses within the
                    // terms are still counted.
                    i = terms;
                    continue;
                }
            }
            i = end;
            continue;
        }
        if (IsWordChar(c)) anyToken = true;
        ++i;
    }
    if (depth != 0) shape.unterminated = true;
    if (selectStart) {
        size_t from = *selectStart;
        // The last item ends at FROM, or at the text's end when there is none: "SELECT a, b FROM
        // t" gives the items "a" and "b".
        selectCommas.push_back(selectEnd.value_or(sql.size()));
        for (size_t comma : selectCommas) {
            shape.selectItems.emplace_back(Trimmed(sql.substr(from, comma - from)));
            from = comma + 1;
        }
    }
    if (groupStart) {
        // std::min turns npos into the text's end.
        const size_t end = std::min(groupEnd, sql.size());
        shape.groupTerms = std::string(Trimmed(sql.substr(*groupStart, end - *groupStart)));
    }
    return shape;
}

bool IsQuery(const CSqlShape& shape) {
    const bool select = platform::EqualsNoCase(shape.firstWord, "SELECT");
    const bool with = platform::EqualsNoCase(shape.firstWord, "WITH");
    // Both the first word and the first top-level verb must be SELECT, so a statement opening with
    // '(' has no first word and is refused.
    return (select || with) && platform::EqualsNoCase(shape.mainVerb, "SELECT");
}

std::string ReplaceMarkers(std::string_view sql, const CSqlShape& shape,
                           const std::function<std::string(size_t)>& replacement) {
    std::string out;
    size_t from = 0;
    // Markers are in ascending order, so each step copies the text since the previous marker and
    // then puts replacement(n) in place of the single '?'.
    for (size_t n = 0; n < shape.markers.size(); ++n) {
        out.append(sql.substr(from, shape.markers[n] - from));
        out += replacement(n);
        from = shape.markers[n] + 1;
    }
    out.append(sql.substr(from));
    return out;
}

}  // namespace manager::reports
