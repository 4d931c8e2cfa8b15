#pragma once
// One named data command of the reports' catalogue (commands/<Name>.json): a statement
// with ordered parameters, or a grouping of such a statement into parent rows (one per
// distinct value of its group columns) over child rows. See docs/reports.md.

#include <QByteArray>
#include <string>
#include <vector>

namespace manager::reports {

enum class CParameterType { Text, Timestamp, Decimal, Int32 };

struct CCommandParameter {
    std::string name;
    CParameterType type = CParameterType::Text;
    int size = 50;  // characters of a text; 30 for a timestamp; 10 for an integer
};

// SUM(child.'column') AS name: the sum of a child column over a parent's rows.
struct CAggregate {
    std::string name;
    std::string column;
};

struct CReportCommand {
    std::string name;
    std::string statement;
    std::vector<CCommandParameter> parameters;
    // Groupings only: the child rows' name, the columns the parents are made of (by
    // their names in the child's rows) and the parents' sums.
    std::string child;
    std::vector<std::string> groupColumns;
    std::vector<CAggregate> aggregates;
    // Groupings whose statement has neither ORDER BY nor GROUP BY: the order terms that
    // make the child rows come in the same order on every run.
    std::string lastOrder;

    bool IsGrouping() const { return !child.empty(); }
    // The row set name a report control reads: the command itself or its child.
    bool IsParentLevel(std::string_view level) const;
    bool IsChildLevel(std::string_view level) const;
    const CAggregate* FindAggregate(std::string_view column) const;
};

// Reads and checks one command file; CReportFileError names the file and what is wrong.
CReportCommand ParseCommandFile(const QByteArray& bytes, const std::string& fileName);

}  // namespace manager::reports
