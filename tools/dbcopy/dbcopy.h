#pragma once
// dbcopy: copies the system database's tables from one ODBC data source to another
// (the embedded SQLite file onto a database server, and back).
//
//   dbcopy --from "DSN=VantorDB" --to "DSN=VantorServer" [--replace] [--tables T1,T2]
//
// Every table is copied in a transaction of its own on the target, with bound values,
// and checked by its row count before it is committed; the source is read in one
// transaction, so every table comes from the same moment. Nothing is written while a
// check made before the copy fails (a missing table or column, a table already holding
// rows without --replace).

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dbcopy {

struct TableSpec {
    std::string_view name;
    // The columns that name a row in messages. With `counter`, the first is a unique
    // whole number and large tables are read in pages of it.
    std::vector<std::string_view> key;
    bool counter = false;
};

// The tables of the system database, in the order its schema creates them.
const std::vector<TableSpec>& SystemTables();

struct Options {
    std::string from;
    std::string to;
    bool replace = false;
    std::vector<std::string> tables;  // empty: every table
};

// What the program prints: progress and the last line on `out`, failures on `err`.
// `rewriteLines` rewrites a table's progress line in place (a terminal) instead of
// printing a new line for each step.
struct Output {
    std::ostream& out;
    std::ostream& err;
    bool rewriteLines = false;
};

// Runs the program with its arguments (without the program's name): 0 when every
// table was copied and checked, 1 when the copy failed or was refused, 2 for wrong
// arguments.
int Run(const std::vector<std::string>& args, const Output& output);

}  // namespace dbcopy
