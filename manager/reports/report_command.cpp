/*
 * Reads one report command from JSON and checks it before it can run. The checks cover the name,
 * the statement's shape as ScanSql scans it, and the parameter list against the statement's '?'
 * markers. When a child is named, they also cover the grouping's columns, its SUM aggregates and
 * the optional closing order terms. Each broken rule is reported through Fail on the CJsonFields
 * that read the value, and ParseType relies on Fail not returning. The lookups IsParentLevel,
 * IsChildLevel and FindAggregate compare names regardless of case.
 */
#include "manager/reports/report_command.h"

#include <QRegularExpression>

#include "manager/reports/json_fields.h"
#include "manager/reports/sql_text.h"
#include "platform/text/ascii.h"

namespace manager::reports {
namespace {

bool IsPlainName(const std::string& name) {
    // The pattern is anchored at both ends: 'total_2' matches, while '2total' and 'a-b' do not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(QString::fromStdString(name)).hasMatch();
}

CParameterType ParseType(const CJsonFields& fields, const std::string& text) {
    // The spellings are compared exactly, so 'Text' or 'TEXT' fails.
    if (text == "text") return CParameterType::Text;
    if (text == "timestamp") return CParameterType::Timestamp;
    if (text == "decimal") return CParameterType::Decimal;
    if (text == "int32") return CParameterType::Int32;
    fields.Fail("type '" + text + "' is none of text, timestamp, decimal, int32");
}

// Gives the size a parameter takes when its entry has none; for example, a text parameter without
// a size gets 50.
int DefaultSize(CParameterType type) {
    switch (type) {
        case CParameterType::Text:
            return 50;
        case CParameterType::Timestamp:
            return 30;
        case CParameterType::Decimal:
            return 10;
        case CParameterType::Int32:
            return 10;
    }
    return 0;
}

CAggregate ParseAggregate(const CJsonFields& fields, const std::string& text,
                          const std::string& child) {
    // For SUM(d.'amount') AS total with child D, capture 1 is d, capture 2 is amount and capture 3
    // is total. The aggregate is named total and sums amount, and d matches D because the
    // comparison ignores case.
    static const QRegularExpression sum(
        QStringLiteral(R"(^\s*SUM\s*\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*\.\s*'([^']+)'\s*\)\s+AS\s+)"
                       R"(([A-Za-z_][A-Za-z0-9_]*)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = sum.match(QString::fromStdString(text));
    if (!match.hasMatch()) {
        fields.Fail("aggregate '" + text + "' is not of the form SUM(child.'column') AS name");
    }
    if (!platform::EqualsNoCase(match.captured(1).toStdString(), child)) {
        fields.Fail("aggregate '" + text + "' does not sum a column of the child '" + child + "'");
    }
    return {match.captured(3).toStdString(), match.captured(2).toStdString()};
}

}  // namespace

bool CReportCommand::IsParentLevel(std::string_view level) const {
    return platform::EqualsNoCase(level, name);
}

bool CReportCommand::IsChildLevel(std::string_view level) const {
    // IsGrouping is tested first, so a command that is no grouping has no child level.
    return IsGrouping() && platform::EqualsNoCase(level, child);
}

const CAggregate* CReportCommand::FindAggregate(std::string_view column) const {
    for (const CAggregate& aggregate : aggregates) {
        if (platform::EqualsNoCase(aggregate.name, column)) return &aggregate;
    }
    return nullptr;
}

CReportCommand ParseCommandFile(const QByteArray& bytes, const std::string& fileName) {
    const CJsonFields fields(
        ParseJsonObject(bytes, fileName), fileName, "",
        {"name", "statement", "parameters", "child", "groupBy", "aggregates", "lastOrder"});
    CReportCommand command;
    command.name = fields.Text("name");
    if (!IsPlainName(command.name)) fields.Fail("name '" + command.name + "' is not a plain name");
    command.statement = fields.Text("statement");

    const CSqlShape shape = ScanSql(command.statement);
    if (shape.unterminated) fields.Fail("the statement has an unclosed quote or parenthesis");
    if (shape.secondStatement) fields.Fail("the statement holds a ';'");
    if (!IsQuery(shape)) {
        fields.Fail(
            "the statement is no query: a report command only reads (SELECT, or WITH with a "
            "SELECT as its main statement)");
    }
    if (shape.doubleQuoted) {
        fields.Fail(
            "the statement quotes a name with \"...\": write `...` (a double-quoted "
            "unknown name would be taken as a text)");
    }

    for (const QJsonValue& value : fields.ArrayOr("parameters")) {
        if (!value.isObject()) fields.Fail("each parameter must be an object");
        // Parameters are numbered from 1 in messages, so the third entry is reported as parameter
        // 3.
        const CJsonFields p(value.toObject(), fileName,
                            "parameter " + std::to_string(command.parameters.size() + 1),
                            {"name", "type", "size"});
        CCommandParameter parameter;
        parameter.name = p.Text("name");
        parameter.type = ParseType(p, p.TextOr("type", "text"));
        // An absent size takes the type's default, while a given size of 0 or less fails.
        parameter.size = p.OptionalInt("size").value_or(DefaultSize(parameter.type));
        if (parameter.size <= 0) p.Fail("size must be above 0");
        command.parameters.push_back(std::move(parameter));
    }
    // Each '?' binds one listed parameter, so two markers with three parameters fail.
    if (shape.markers.size() != command.parameters.size()) {
        fields.Fail("the statement has " + std::to_string(shape.markers.size()) +
                    " '?' markers but " + std::to_string(command.parameters.size()) +
                    " parameters are listed");
    }

    command.child = fields.TextOr("child", "");
    const QJsonArray groupBy = fields.ArrayOr("groupBy");
    const QJsonArray aggregates = fields.ArrayOr("aggregates");
    command.lastOrder = fields.TextOr("lastOrder", "");
    if (command.child.empty()) {
        // Without a child the command is flat. Grouping fields given anyway fail instead of being
        // silently ignored.
        if (!groupBy.isEmpty() || !aggregates.isEmpty() || !command.lastOrder.empty()) {
            fields.Fail(
                "groupBy, aggregates and lastOrder belong to a grouping, which names its child");
        }
        return command;
    }
    if (!IsPlainName(command.child))
        fields.Fail("child '" + command.child + "' is not a plain name");
    for (const QJsonValue& value : groupBy)
        command.groupColumns.push_back(fields.TextOf(value, "groupBy"));
    if (command.groupColumns.empty()) fields.Fail("a grouping needs at least one group column");
    for (const std::string& column : command.groupColumns) {
        if (column.empty() || column.find('`') != std::string::npos) {
            fields.Fail("group column '" + column + "' is not a column name");
        }
    }
    for (const QJsonValue& value : aggregates) {
        command.aggregates.push_back(
            ParseAggregate(fields, fields.TextOf(value, "aggregates"), command.child));
    }
    // !shape.orderTerms treats a zero position as no ORDER BY. The same field is compared as a
    // position when lastOrder is checked.
    if (!shape.orderTerms && shape.groupTerms.empty() && command.lastOrder.empty()) {
        fields.Fail(
            "a grouping whose statement has no ORDER BY and no GROUP BY needs lastOrder, "
            "so that its rows come in the same order on every run");
    }
    if (!command.lastOrder.empty()) {
        // The terms end the statement as it runs: they may not end or reorder it.
        const std::string prefix = "SELECT 1 ORDER BY ";
        const CSqlShape terms = ScanSql(prefix + command.lastOrder);
        if (terms.unterminated || terms.secondStatement || !terms.markers.empty() ||
            terms.orderTerms != prefix.size() || !terms.groupTerms.empty()) {
            fields.Fail("lastOrder '" + command.lastOrder + "' is not a list of order terms");
        }
    }
    return command;
}

}  // namespace manager::reports
