#pragma once
// Quarv, the SQL script runner: runs a script of SQL statements, one per line, against
// the ODBC data source named on the script's first line and reports each line.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quarv {

// The script used when the command line names none, in the current folder.
inline constexpr const char* kDefaultScript = "quarv.txt";

// Runs the program: `args` are the command-line arguments after the program name.
// Writes everything to `out` line by line and returns the exit code: 0, or 1 when the
// first line is not a usable data source name or the data source does not open.
int Run(const std::vector<std::string>& args, std::ostream& out, std::string_view productName,
        std::string_view version);

// A statement as its OK line shows it: at most 60 characters, else its first 58
// followed by "  ...>>>". Characters are counted in UTF-8 as code points.
std::string ShortenStatement(std::string_view statement);

// What a script line does to the database's write lock: a plain SELECT runs without it,
// any other line holds it while it runs, and a script's own transaction holds it from its
// BEGIN or START TRANSACTION line to its COMMIT or ROLLBACK line.
enum class LineKind { Read, Write, Begin, End };
LineKind KindOfLine(std::string_view line);

// True when the first line can be used as a data source name: not empty and without the
// characters that would turn "DSN=<name>" into another connection text.
bool IsDataSourceName(std::string_view name);

}  // namespace quarv
