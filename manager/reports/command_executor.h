#pragma once
// Runs one catalogue command with the run's values bound and streams its rows, one at a
// time, to a sink: a statement's rows as they come, or a grouping's parents and children
// in the order group start (its group columns), child rows in the statement's order,
// group end (the group columns and the sums).
//
// The grouping is ours: the statement runs with its group columns put in front of its
// ORDER BY terms (COLLATE NOCASE on SQLite), so each group arrives whole, parents in key
// order. Keys compare as GROUP BY compares them on these columns: ASCII letters without
// regard to case, NULL equal to NULL and apart from ''.
//
// No value is ever pasted into the statement. On SQLite the values go into a table of
// the connection's own (TEMP) and each '?' reads its value from there, because the
// driver steps through a result row by row only for a statement without bound
// markers; elsewhere the markers are bound, and on a MariaDB server a value bound to
// "LIKE ?" has each '\' doubled: the server's LIKE takes '\' as its escape, SQLite's has
// none, so a key gives the same rows on both ('%' and '_' stay the wildcards).

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "manager/reports/report_command.h"
#include "platform/odbc/connection.h"

namespace manager::reports {

class IRowSink {
public:
    virtual ~IRowSink() = default;
    // Before the first row: the parents' columns (groupings only: group columns, then
    // sums) and the rows' columns.
    virtual void OnColumns(const std::vector<std::string>& parentColumns,
                           const std::vector<std::string>& rowColumns) = 0;
    virtual void OnGroupStart(const platform::odbc::Row& parent) = 0;
    // A statement's row, or a child row of the current group.
    virtual void OnRow(const platform::odbc::Row& row) = 0;
    virtual void OnGroupEnd(const platform::odbc::Row& parent) = 0;
};

class CCommandExecutor {
public:
    explicit CCommandExecutor(const CReportCommand& command) : command_(command) {}

    // The statement as it runs: for a grouping with the group columns ordered first.
    // `hasRowIds` tells whether a table has a rowid (HasRowIds); where it is given, a
    // lastOrder term "<table>.rowid" of a table without one is left out (a server's
    // table without the invisible rowid column: its rows then tie on the order).
    std::string RunText(bool sqlite,
                        const std::function<bool(const std::string&)>& hasRowIds = {}) const;

    // Runs the command with values checked by BindRunValues. Returns false when `stop`
    // was requested (the sink has then seen part of the rows). A database failure
    // raises DbError; a group or sum column missing from the rows raises CDataError.
    bool Run(platform::odbc::Connection& connection, const platform::odbc::Params& values,
             IRowSink& sink, std::stop_token stop = {}) const;

private:
    const CReportCommand& command_;
};

}  // namespace manager::reports
