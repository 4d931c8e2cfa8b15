/*
 * Runs a report command's query and streams its rows to an IRowSink, doing any grouping here
 * instead of in SQL. RunText puts the group columns in front of the ORDER BY. Run refuses anything
 * that is not a single query, then prepares the values for the driver: on SQLite it moves them
 * into a temp table, on MariaDB it doubles the backslashes in LIKE patterns. It then forwards rows
 * as they come, or for a grouping brackets each run of equal keys with OnGroupStart and
 * OnGroupEnd, summing each aggregate in a CSum. A stop request ends the stream and makes Run
 * return false.
 */
#include "manager/reports/command_executor.h"

#include <QRegularExpression>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "manager/reports/sql_text.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/data/field_values.h"
#include "manager/shell/data/recordset.h"
#include "platform/text/ascii.h"

namespace manager::reports {
namespace {

using platform::odbc::Row;

// The system's number for a name that is not in a collection.
constexpr long kErrItemNotFound = 3265;
// A TEMP table belongs to its connection, so separate connections never see each other's values.
constexpr const char* kValueTable = "temp.ReportRunValues";

using Key = std::vector<std::optional<std::string>>;

// Both keys hold one entry per group column. NULL equals only NULL, and text compares without
// regard to ASCII case, so "abc" and "ABC" fall into one group.
bool SameKey(const Key& a, const Key& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].has_value() != b[i].has_value()) return false;
        if (a[i] && !platform::EqualsNoCase(*a[i], *b[i])) return false;
    }
    return true;
}

// A running SUM as SQL has it: NULL until a value comes; whole while every value is.
class CSum {
public:
    // Whole numbers sum exactly in int64. The first text that is not a whole number switches the
    // sum to double for good: "2" and "3" give "5", and a following "1.5" makes it 6.5.
    void Add(const std::optional<std::string>& text) {
        if (!text) return;
        any_ = true;
        std::string_view s = platform::TrimBlanks(*text);
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        int64_t whole = 0;
        // Only a text that parses completely as an integer stays whole; " +42 " qualifies once it
        // is trimmed and its sign dropped.
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), whole);
        if (whole_ && ec == std::errc() && end == s.data() + s.size() && !s.empty() &&
            !__builtin_add_overflow(wholeSum_, whole, &wholeSum_)) {
            return;
        }
        double value = 0;
        const auto [dend, dec] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (dec != std::errc()) value = 0;  // text that is no number adds nothing, as in SQL
        // On the first value that is not whole, the exact sum so far carries over into the double.
        if (whole_) {
            whole_ = false;
            sum_ = static_cast<double>(wholeSum_);
        }
        sum_ += value;
    }
    // NULL when no non-NULL value came; a whole sum prints as an integer, any other through
    // CanonicalNumber.
    std::optional<std::string> Value() const {
        if (!any_) return std::nullopt;
        if (whole_) return std::to_string(wholeSum_);
        return CanonicalNumber(sum_);
    }

private:
    bool any_ = false;
    bool whole_ = true;
    int64_t wholeSum_ = 0;
    double sum_ = 0;
};

// A group or sum column missing from the result raises CDataError with item-not-found, naming both
// the command and the column.
size_t ColumnIndex(const std::vector<std::string>& names, const std::string& column,
                   const CReportCommand& command) {
    const int index = platform::odbc::FindColumn(names, column);
    if (index < 0) {
        throw CDataError(
            {kErrItemNotFound, kErrorSource,
             "Command " + command.name + ": its rows have no column '" + column + "'"});
    }
    return static_cast<size_t>(index);
}

std::string Quoted(const std::string& name) {
    return "`" + name + "`";
}

// How the ORDER BY names a group column: by the select item itself where that is a
// column of a named table without an alias (a bare name may be ambiguous once tables
// are joined: TankFillingHistory.TankNo beside Fluid.TankNo), else by its name.
std::string OrderTerm(const std::string& column, const CSqlShape& shape) {
    // Matches dotted names such as Fluid.TankNo or `Fluid`.`Tank No`, and capture 1 is the last
    // part. An item with an alias or an expression does not match, so that column is ordered by
    // its quoted name.
    static const QRegularExpression qualified(
        QStringLiteral(R"(^(?:(?:`[^`]+`|\w+)\s*\.\s*)+(`[^`]+`|\w+)$)"));
    for (const std::string& item : shape.selectItems) {
        const QRegularExpressionMatch match = qualified.match(QString::fromStdString(item));
        if (!match.hasMatch()) continue;
        QString name = match.captured(1);
        if (name.startsWith('`')) name = name.mid(1, name.size() - 2);
        // A group column "tankno" beside the select item "Fluid.TankNo" orders by Fluid.TankNo.
        if (platform::EqualsNoCase(name.toStdString(), column)) return item;
    }
    return Quoted(column);
}

// lastOrder without its "<table>.rowid" terms for tables that have none.
std::string LastOrderOf(const std::string& lastOrder,
                        const std::function<bool(const std::string&)>& hasRowIds) {
    // Without a callback, as on SQLite, lastOrder is used as it stands.
    if (!hasRowIds) return lastOrder;
    static const QRegularExpression rowIdTerm(QStringLiteral(R"(^\s*`?(\w+)`?\s*\.\s*rowid\s*$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    std::string kept;
    for (const QString& term : QString::fromStdString(lastOrder).split(',')) {
        const QRegularExpressionMatch match = rowIdTerm.match(term);
        // Only a rowid term whose table reports no rowid is dropped. "a.rowid, b.rowid", where
        // only b lacks one, gives "a.rowid".
        if (match.hasMatch() && !hasRowIds(match.captured(1).toStdString())) continue;
        if (!kept.empty()) kept += ", ";
        kept += term.trimmed().toStdString();
    }
    return kept;
}

// Whether the marker at `offset` is the pattern of a LIKE: the word before it, past blanks.
bool IsLikePattern(std::string_view sql, size_t offset) {
    size_t end = offset;
    while (end > 0 && std::isspace(static_cast<unsigned char>(sql[end - 1]))) --end;
    size_t begin = end;
    while (begin > 0 && std::isalpha(static_cast<unsigned char>(sql[begin - 1]))) --begin;
    // The word must begin at a boundary: in "a_LIKE ?" the '_' before LIKE means it is not the
    // keyword, and in "NOTLIKE ?" the whole word is "NOTLIKE".
    const bool word = begin == 0 || !(std::isalnum(static_cast<unsigned char>(sql[begin - 1])) ||
                                      sql[begin - 1] == '_' || sql[begin - 1] == '`');
    return word && platform::EqualsNoCase(sql.substr(begin, end - begin), "LIKE");
}

// The server's LIKE takes '\' as its escape character, whatever the session's mode, and
// SQLite's has none: each '\' of a pattern doubled matches itself there as on SQLite. '%'
// and '_' stay the wildcards.
void PlainBackslashes(std::string_view sql, platform::odbc::Params& values) {
    const CSqlShape shape = ScanSql(sql);
    // Markers and values pair by position, and extra values or markers are left alone. A text
    // pattern "C:\x%" after LIKE becomes "C:\\x%".
    for (size_t i = 0; i < shape.markers.size() && i < values.size(); ++i) {
        if (values[i].GetKind() != platform::odbc::Param::Kind::Text ||
            !IsLikePattern(sql, shape.markers[i])) {
            continue;
        }
        std::string pattern;
        for (char c : values[i].Text()) {
            pattern += c;
            if (c == '\\') pattern += c;
        }
        values[i] = pattern;
    }
}

}  // namespace

std::string CCommandExecutor::RunText(
    bool sqlite, const std::function<bool(const std::string&)>& hasRowIds) const {
    // A statement that does not group runs exactly as stored.
    if (!command_.IsGrouping()) return command_.statement;
    const CSqlShape shape = ScanSql(command_.statement);
    std::string terms;
    for (const std::string& column : command_.groupColumns) {
        if (!terms.empty()) terms += ", ";
        terms += OrderTerm(column, shape);
        // COLLATE NOCASE sorts letters without regard to case, as SameKey compares them, so each
        // group arrives whole.
        if (sqlite) terms += " COLLATE NOCASE";
    }
    if (shape.orderTerms) {
        std::string text = command_.statement;
        // "ORDER BY(...)" and "ORDER BY`Date`" need no blank; the terms put in front do.
        const size_t at = *shape.orderTerms;
        const bool blank = at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1]));
        text.insert(at, (blank ? "" : " ") + terms + ", ");
        return text;
    }
    // With no ORDER BY present, the group columns are followed by lastOrder with its rowid terms
    // pruned, or else by the GROUP BY terms.
    const std::string last = command_.lastOrder.empty()
                                 ? shape.groupTerms
                                 : LastOrderOf(command_.lastOrder, hasRowIds);
    // On a line of its own: a statement may end in a "--" comment.
    return command_.statement + "\nORDER BY " + terms + (last.empty() ? "" : ", " + last);
}

bool CCommandExecutor::Run(platform::odbc::Connection& connection,
                           const platform::odbc::Params& values, IRowSink& sink,
                           std::stop_token stop) const {
    // The catalogue loads only queries; a command made otherwise still never gets to
    // write, not even the run's values.
    const CSqlShape shape = ScanSql(command_.statement);
    // secondStatement also turns away "SELECT ...; DELETE ...".
    if (!IsQuery(shape) || shape.secondStatement) {
        throw CDataError({kErrStatement, kErrorSource,
                          "Command " + command_.name + " is no query: a report only reads"});
    }
    std::string text = connection.IsSqlite()
                           ? RunText(true)
                           : RunText(false, [&connection](const std::string& table) {
                                 return HasRowIds(connection, table);
                             });
    platform::odbc::Params bound = values;
    // Each marker n is replaced by a subquery that reads row n+1, and nothing stays bound: "a = ?"
    // becomes "a = (SELECT v FROM temp.ReportRunValues WHERE n = 1)".
    if (connection.IsSqlite() && !values.empty()) {
        connection.Execute(std::string("CREATE TEMP TABLE IF NOT EXISTS ") + kValueTable +
                           " (n INTEGER PRIMARY KEY, v)");
        // The table is emptied first, so no value left from a previous run can be read.
        connection.Execute(std::string("DELETE FROM ") + kValueTable);
        for (size_t i = 0; i < values.size(); ++i) {
            connection.Execute(std::string("INSERT INTO ") + kValueTable + " (n, v) VALUES (?, ?)",
                               {static_cast<int64_t>(i + 1), values[i]});
        }
        // The text is scanned again because RunText may have moved the marker offsets.
        text = ReplaceMarkers(text, ScanSql(text), [](size_t n) {
            return std::string("(SELECT v FROM ") + kValueTable +
                   " WHERE n = " + std::to_string(n + 1) + ")";
        });
        bound.clear();
    } else if (connection.IsMariaDb()) {
        PlainBackslashes(text, bound);
    }

    platform::odbc::ResultSet rows = connection.Query(text, bound);
    const std::vector<std::string>& names = rows.ColumnNames();
    if (!command_.IsGrouping()) {
        // Empty parent columns tell the sink that this command does not group.
        sink.OnColumns({}, names);
        while (!stop.stop_requested() && rows.Next()) sink.OnRow(rows.Current());
        return !stop.stop_requested();
    }

    std::vector<size_t> keyColumns;
    // Every parent Row shares these names, hence the shared pointer.
    auto parentNames = std::make_shared<std::vector<std::string>>();
    for (const std::string& column : command_.groupColumns) {
        keyColumns.push_back(ColumnIndex(names, column, command_));
        parentNames->push_back(names[keyColumns.back()]);
    }
    std::vector<size_t> sumColumns;
    for (const CAggregate& aggregate : command_.aggregates) {
        sumColumns.push_back(ColumnIndex(names, aggregate.column, command_));
        parentNames->push_back(aggregate.name);
    }
    sink.OnColumns(*parentNames, names);

    std::optional<Key> current;
    std::vector<CSum> sums;
    auto parentRow = [&](bool withSums) {
        // Group columns come first, then one field per sum; a group's start carries NULL sums.
        std::vector<std::optional<std::string>> fields(current->begin(), current->end());
        for (const CSum& sum : sums) fields.push_back(withSums ? sum.Value() : std::nullopt);
        return Row(parentNames, std::move(fields));
    };
    while (!stop.stop_requested() && rows.Next()) {
        const Row& row = rows.Current();
        Key key;
        for (size_t index : keyColumns) {
            key.push_back(row.IsNullAt(index) ? std::nullopt : std::optional(row.GetAt(index)));
        }
        // A change of key ends the previous group with its sums and starts a new one with fresh
        // sums; the key ordering makes each key a single run.
        if (!current || !SameKey(key, *current)) {
            if (current) sink.OnGroupEnd(parentRow(true));
            current = std::move(key);
            sums.assign(sumColumns.size(), CSum());
            sink.OnGroupStart(parentRow(false));
        }
        for (size_t i = 0; i < sumColumns.size(); ++i) {
            sums[i].Add(row.IsNullAt(sumColumns[i]) ? std::nullopt
                                                    : std::optional(row.GetAt(sumColumns[i])));
        }
        sink.OnRow(row);
    }
    // A stopped run leaves its last group without an OnGroupEnd.
    if (stop.stop_requested()) return false;
    // No rows means no current key, so the sink sees only OnColumns.
    if (current) sink.OnGroupEnd(parentRow(true));
    return true;
}

}  // namespace manager::reports
