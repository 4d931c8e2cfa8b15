#include "platform/odbc/unannounced_rows.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform::odbc {

namespace {

bool IsWordByte(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80;
}

// The statement's words, upper case, as the server reads them: quoted texts and names and
// plain comments are skipped, punctuation separates, and an executable comment's content
// is statement text. `hidden` tells that the first word stands inside such a comment.
struct Words {
    std::vector<std::string> list;
    bool hidden = false;
};

Words Split(std::string_view sql) {
    Words words;
    size_t i = 0;
    while (i < sql.size()) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (sql.substr(i, 3) == "/*!" || sql.substr(i, 4) == "/*M!") {
            // The server runs what follows its version number.
            if (words.list.empty()) words.hidden = true;
            i += sql[i + 2] == '!' ? 3 : 4;
            while (i < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
        } else if (sql.substr(i, 2) == "/*") {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? sql.size() : end + 2;
        } else if (c == '#' || (sql.substr(i, 2) == "--" &&
                                (i + 2 == sql.size() ||
                                 std::isspace(static_cast<unsigned char>(sql[i + 2]))))) {
            const size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : static_cast<char>(c);
            const size_t end = sql.find(close, i + 1);
            i = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (IsWordByte(c)) {
            std::string word;
            for (; i < sql.size() && IsWordByte(static_cast<unsigned char>(sql[i])); ++i) {
                word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
            }
            words.list.push_back(std::move(word));
        } else {
            ++i;
        }
    }
    return words;
}

class Statement {
public:
    Statement(const std::vector<std::string>& words, size_t start)
        : words_(words), start_(std::min(start, words.size())) {}

    bool Is(std::initializer_list<std::string_view> verbs) const {
        return start_ < words_.size() &&
               std::find(verbs.begin(), verbs.end(), words_[start_]) != verbs.end();
    }
    // True when word `offset` after the verb is `word`.
    bool WordAt(size_t offset, std::string_view word) const {
        return start_ + offset < words_.size() && words_[start_ + offset] == word;
    }
    bool Holds(std::string_view word) const {
        return std::find(words_.begin() + static_cast<std::ptrdiff_t>(start_), words_.end(),
                         word) != words_.end();
    }

private:
    const std::vector<std::string>& words_;
    size_t start_;
};

// Statements whose first word the driver does not count among those that return rows,
// while the server sends rows for them (tried on 3.1.15 against 10.11).
bool UnannouncedByItsVerb(const Statement& s) {
    return s.Is({"VALUES", "TABLE", "HELP", "OPTIMIZE", "REPAIR"}) ||
           (s.Is({"CACHE", "LOAD"}) && s.WordAt(1, "INDEX")) ||
           (s.Is({"XA"}) && s.WordAt(1, "RECOVER")) ||
           (s.Is({"HANDLER"}) && s.Holds("READ"));
}

// Statements that may return rows, whichever way the driver would have taken them. A
// procedure or a compound block may send rows or not: the text does not tell.
bool MayReturnRows(const Statement& s) {
    if (s.Is({"SELECT", "WITH"})) return !s.Holds("INTO");
    if (s.Is({"INSERT", "REPLACE", "DELETE", "UPDATE"})) return s.Holds("RETURNING");
    if (s.Is({"BEGIN"})) return s.WordAt(1, "NOT");
    return s.Is({"SHOW", "DESC", "DESCRIBE", "EXPLAIN", "ANALYZE", "CHECK", "CHECKSUM", "CALL",
                 "EXECUTE", "IF", "CASE", "LOOP", "WHILE", "REPEAT", "FOR"}) ||
           UnannouncedByItsVerb(s);
}

}  // namespace

bool ReturnsUnannouncedRows(std::string_view sql) {
    const Words words = Split(sql);
    const std::vector<std::string>& list = words.list;
    if (list.empty()) return false;
    if (list[0] == "SET" && list.size() > 1 && list[1] == "STATEMENT") {
        // The driver sees SET: whatever comes after FOR is unannounced.
        const auto forWord = std::find(list.begin() + 2, list.end(), "FOR");
        if (forWord == list.end()) return false;
        return MayReturnRows(Statement(list, static_cast<size_t>(forWord - list.begin()) + 1));
    }
    const Statement statement(list, 0);
    return words.hidden ? MayReturnRows(statement) : UnannouncedByItsVerb(statement);
}

}  // namespace platform::odbc
