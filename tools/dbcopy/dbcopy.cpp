/*
 * Carries out dbcopy: Run parses the arguments, and Copy connects to both sides, opens one read
 * transaction on the source and lets Prepare check each selected table, building a Plan of its
 * source columns, key column indexes and row count. Only when Prepare lists no refusal does each
 * Plan go to a TableCopy, which empties or checks the target table, reads rows through a
 * SourceReader (paged by the counter key where there is one), inserts them in batches sized for
 * the target and compares row counts before committing. Progress prints the running count, and a
 * refused batch is rerun row by row in Locate to name the failing row. A failure stops the run at
 * that table and names the tables committed so far.
 */
#include "tools/dbcopy/dbcopy.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/odbc/connection.h"
#include "platform/odbc/language_file.h"
#include "platform/time/clock.h"

namespace dbcopy {

namespace {

using platform::odbc::Connection;
using platform::odbc::DbError;
using platform::odbc::Param;
using platform::odbc::Params;
using platform::odbc::QuotedIdentifier;
using platform::odbc::ResultSet;
using platform::odbc::Row;

// Rows of a counter table read per query: the server's driver holds a whole result in
// memory, so a large table is read in pages of its key instead of one result.
constexpr size_t kPageRows = 1000;
// Bound values per INSERT on a server: one round trip for many rows.
constexpr size_t kMaxBatchValues = 900;
// Caps the rows per INSERT however few columns a table has: with 3 columns, 900 / 3 = 300 is cut
// to 100.
constexpr size_t kMaxBatchRows = 100;
// The least time between two progress lines of one table; Update ignores calls that come sooner.
constexpr int64_t kProgressEveryMs = 1000;

constexpr const char* kUsage =
    "usage: dbcopy --from CONNECTION --to CONNECTION [--replace] [--tables T1,T2]\n"
    "Copies the system database's tables from one ODBC data source to another;\n"
    "CONNECTION is an ODBC connection text such as \"DSN=VantorDB\".\n"
    "  --replace        empty target tables that already hold rows before copying\n"
    "  --tables T1,T2   copy these tables only\n";

// Ends the copy with a message; nothing is left half written.
class CopyFailed : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Gets the plural right: 1 gives "1 row", 0 gives "0 rows".
std::string RowsText(long long n) {
    return std::to_string(n) + (n == 1 ? " row" : " rows");
}

// Equality without regard to case; names of different lengths are unequal before any character is
// compared.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// One table as both sides have it.
struct Plan {
    // Points into the static vector of SystemTables, so it stays valid for the whole run.
    const TableSpec* spec = nullptr;
    std::vector<std::string> columns;  // the source's, in its order
    // Holds the spec's key columns in the spec's order, leaving out any the source lacks; it is
    // cleared for a counter table whose counter column is not the first one found.
    std::vector<size_t> keyColumns;    // indexes into columns
    // Counted in Prepare inside the source's read transaction; TableCopy requires both the rows
    // read and the target's count to equal it.
    long long sourceRows = 0;
};

std::string Table(const Plan& plan) {
    return QuotedIdentifier(plan.spec->name);
}

std::string ColumnList(const Plan& plan) {
    std::string list;
    for (const std::string& c : plan.columns) {
        if (!list.empty()) list += ',';
        list += QuotedIdentifier(c);
    }
    return list;
}

// Reads COUNT(*) as text and accepts only a non-negative whole number that fills the whole text;
// anything else, such as "12a" or "", ends the copy with CopyFailed.
long long CountRows(Connection& db, const Plan& plan) {
    const std::string count = db.QueryValue("SELECT COUNT(*) FROM " + Table(plan));
    long long n = 0;
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    if (ec != std::errc() || end != count.data() + count.size() || n < 0) {
        throw CopyFailed(std::string(plan.spec->name) + ": unreadable row count \"" + count + "\"");
    }
    return n;
}

// "row 12 (TransactionNo=12)": the row's place in the source's order and its key.
std::string DescribeRow(const Plan& plan, const Row& row, long long number) {
    // Callers pass 1-based numbers: the first row of a batch that follows 200 rows is row 201.
    std::string text = "row " + std::to_string(number);
    std::string key;
    for (size_t i : plan.keyColumns) {
        if (!key.empty()) key += ", ";
        // A NULL key value is shown as the word NULL, so it is not confused with an empty value.
        key += plan.columns[i] + "=" + (row.IsNullAt(i) ? std::string("NULL") : row.GetAt(i));
    }
    return key.empty() ? text : text + " (" + key + ")";
}

// The rows of one table, read in pages of its counter where it has one.
class SourceReader {
public:
    SourceReader(Connection& db, const Plan& plan) : db_(db), plan_(plan) {
        // Paging needs a counter table whose key was found in the source; Prepare clears
        // keyColumns when the counter column is missing, which turns paging off.
        if (plan.spec->counter && !plan.keyColumns.empty()) {
            paged_ = true;
            key_ = plan.keyColumns.front();
        }
        Open();
    }

    // A full page means more rows may follow, so the next page is opened after the last key; a
    // short page or an unpaged result ends the table. With 1000 per page, 2500 rows take pages of
    // 1000, 1000 and 500, and exactly 1000 rows cost one more query that returns nothing.
    std::optional<Row> Next() {
        for (;;) {
            if (rows_->Next()) {
                ++inPage_;
                Row row = rows_->Current();
                // The key is kept as text; Open turns it back into a number where it parses as
                // one.
                if (paged_) lastKey_ = row.GetAt(key_);
                return row;
            }
            if (!paged_ || inPage_ < kPageRows) return std::nullopt;
            Open();
        }
    }

private:
    void Open() {
        // The previous page's result is dropped before the next query runs, so at most one page is
        // held at a time.
        rows_.reset();
        inPage_ = 0;
        std::string sql = "SELECT " + ColumnList(plan_) + " FROM " + Table(plan_);
        if (!paged_) {
            rows_.emplace(db_.Query(sql));
            return;
        }
        const std::string key = QuotedIdentifier(plan_.columns[key_]);
        Params params;
        // The first page has no lower bound; later pages start after the last key read, so each
        // row is read once only if the key is unique.
        if (lastKey_) {
            sql += " WHERE " + key + ">?";
            int64_t number = 0;
            const std::string& last = *lastKey_;
            auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), number);
            // A key made only of digits is bound as a number, so it compares numerically rather
            // than as text, where "10" sorts before "9".
            if (ec == std::errc() && end == last.data() + last.size()) {
                params.emplace_back(number);
            } else {
                params.emplace_back(last);
            }
        }
        sql += " ORDER BY " + key + " LIMIT " + std::to_string(kPageRows);
        rows_.emplace(db_.Query(sql, params));
    }

    Connection& db_;
    const Plan& plan_;
    bool paged_ = false;
    size_t key_ = 0;
    std::optional<std::string> lastKey_;
    std::optional<ResultSet> rows_;
    size_t inPage_ = 0;
};

// The table's progress line: rows so far of its count, renewed at least every second.
class Progress {
public:
    Progress(const Output& output, std::string_view table, long long total)
        : output_(output), table_(table), total_(total), lastMs_(platform::NowMs()) {}

    void Update(long long rows) {
        const int64_t now = platform::NowMs();
        // The clock starts when Progress is made, so a table copied within a second shows only its
        // Done line.
        if (now - lastMs_ < kProgressEveryMs) return;
        lastMs_ = now;
        Print(rows, "", false);
    }
    void Done(long long rows) { Print(rows, " copied", true); }
    // Ends a line left open on a terminal before a message follows it.
    void Stop() {
        if (open_) output_.out << "\n" << std::flush;
        open_ = false;
    }

private:
    void Print(long long rows, const char* suffix, bool last) {
        // On a terminal, the carriage return and erase-line sequence overwrite the last progress
        // line.
        if (output_.rewriteLines) output_.out << "\r\033[K";
        output_.out << table_ << ": " << rows << " of " << total_ << " rows" << suffix;
        // A line is left open, without its newline, only on a terminal and only before the Done
        // line; Stop closes it before an error is printed.
        open_ = output_.rewriteLines && !last;
        if (!open_) output_.out << "\n";
        output_.out << std::flush;
    }

    const Output& output_;
    std::string table_;
    long long total_;
    int64_t lastMs_;
    bool open_ = false;
};

class TableCopy {
public:
    TableCopy(Connection& source, Connection& target, const Plan& plan, bool replace,
              const Output& output)
        : source_(source), target_(target), plan_(plan), replace_(replace), output_(output) {
        // SQLite's driver grows its list of bound values one value at a time, so a long
        // statement costs the square of its values; without a round trip to a server, a
        // statement per row is the fastest there.
        const size_t columns = std::max<size_t>(plan.columns.size(), 1);
        // With 12 columns a server takes 900 / 12 = 75 rows per statement, and 1000 columns give
        // 0, raised to 1; taking at least 1 column avoids a division by zero.
        batchRows_ =
            target.IsSqlite() ? 1 : std::clamp<size_t>(kMaxBatchValues / columns, 1, kMaxBatchRows);
    }

    // Copies the table in one transaction of the target and commits it once the target
    // holds as many rows as the source; otherwise the table is left as it was.
    long long Run() {
        Progress progress(output_, plan_.spec->name, plan_.sourceRows);
        try {
            target_.BeginTransaction(platform::odbc::TransactionMode::Immediate);
            const long long copied = Copy(progress);
            target_.Commit();
            progress.Done(copied);
            return copied;
        } catch (...) {
            progress.Stop();
            if (target_.InTransaction()) {
                try {
                    target_.Rollback();
                } catch (const DbError&) {
                    // Closing the connection drops the changes in any case.
                    target_.Close();
                }
            }
            throw;
        }
    }

private:
    long long Copy(Progress& progress) {
        const std::string name(plan_.spec->name);
        // With --replace the rows are deleted inside the copy's own transaction, so a failed copy
        // gets them back through the rollback.
        if (replace_) {
            target_.Execute("DELETE FROM " + Table(plan_));
        } else if (const long long held = CountRows(target_, plan_); held != 0) {
            // Rows came in since the checks before the copy.
            throw CopyFailed(name + ": the target's table holds " + RowsText(held) +
                             "; give --replace to replace them");
        }
        SourceReader reader(source_, plan_);
        std::vector<Row> batch;
        batch.reserve(batchRows_);
        long long read = 0;
        for (;;) {
            std::optional<Row> row;
            try {
                row = reader.Next();
            } catch (const DbError& e) {
                throw CopyFailed(name + ": reading the source failed after " +
                                 std::to_string(read) + " rows: " + e.Text());
            }
            if (row) {
                batch.push_back(std::move(*row));
                ++read;
            }
            // A batch is written when it is full, or at the end while rows remain; an empty table
            // writes nothing.
            if (batch.size() == batchRows_ || (!row && !batch.empty())) {
                // Read minus the batch size is the number of rows before this batch: after 250
                // rows with a batch of 50, before is 200 and the batch starts at row 201.
                Write(batch, read - static_cast<long long>(batch.size()));
                batch.clear();
                progress.Update(read);
            }
            if (!row) break;
        }
        const long long held = CountRows(target_, plan_);
        // The rows read must match the count taken in Prepare, and the target must hold exactly
        // that many; otherwise Run rolls the whole table back.
        if (held != plan_.sourceRows || read != plan_.sourceRows) {
            throw CopyFailed(name + ": the source holds " + std::to_string(plan_.sourceRows) +
                             " rows, " + std::to_string(read) + " were read and the target " +
                             "holds " + std::to_string(held) + " after the copy");
        }
        return read;
    }

    // One placeholder group per row: 3 columns and 2 rows give VALUES (?,?,?),(?,?,?).
    std::string InsertSql(size_t rows) const {
        std::string values = "(";
        for (size_t c = 0; c < plan_.columns.size(); ++c) values += c ? ",?" : "?";
        values += ')';
        std::string sql = "INSERT INTO " + Table(plan_) + " (" + ColumnList(plan_) + ") VALUES ";
        for (size_t r = 0; r < rows; ++r) {
            if (r) sql += ',';
            sql += values;
        }
        return sql;
    }

    // Appends the row's values in column order, binding a NULL as nullptr and any other value as
    // GetAt gives it.
    void AddValues(const Row& row, Params& params) const {
        for (size_t c = 0; c < plan_.columns.size(); ++c) {
            if (row.IsNullAt(c)) {
                params.emplace_back(nullptr);
            } else {
                params.emplace_back(row.GetAt(c));
            }
        }
    }

    // `before`: the rows of the table read before this batch.
    void Write(const std::vector<Row>& batch, long long before) {
        // The SQL for a full batch is built once and reused; only the last, shorter batch builds
        // its own.
        if (batch.size() == batchRows_ && fullBatchSql_.empty()) {
            fullBatchSql_ = InsertSql(batchRows_);
        }
        const std::string sql =
            batch.size() == batchRows_ ? fullBatchSql_ : InsertSql(batch.size());
        Params params;
        params.reserve(batch.size() * plan_.columns.size());
        for (const Row& row : batch) AddValues(row, params);
        try {
            target_.Execute(sql, params);
        } catch (const DbError& e) {
            // A one-row batch already names its row, which is always the case on SQLite, where
            // batches hold one row; a larger batch is searched by Locate.
            if (batch.size() == 1) {
                throw CopyFailed(RowFailure(batch.front(), before + 1, e));
            }
            throw CopyFailed(Locate(batch, before, e));
        }
    }

    std::string RowFailure(const Row& row, long long number, const DbError& e) const {
        return std::string(plan_.spec->name) + ": " + DescribeRow(plan_, row, number) +
               " could not be written: " + e.Text();
    }

    // Names the row that the target refused. Its batch is written again one row at a
    // time in a transaction of its own, which is always rolled back and stops at the
    // first failure (SQLite ends a transaction on some failures, and a statement after
    // that would be committed on its own).
    std::string Locate(const std::vector<Row>& batch, long long before, const DbError& failure) {
        const std::string name(plan_.spec->name);
        std::string found;
        try {
            // After the rollback, the table is as it was at the start of Copy (checked empty, or
            // emptied again here with --replace), so the batch is retried without the rows of
            // earlier batches.
            target_.Rollback();
            // This transaction is still open when Locate returns; Run's handler rolls it back as
            // the CopyFailed passes through.
            target_.BeginTransaction(platform::odbc::TransactionMode::Immediate);
            if (replace_) target_.Execute("DELETE FROM " + Table(plan_));
            const std::string sql = InsertSql(1);
            // Stops at the first row the target refuses and numbers it from the rows before the
            // batch.
            for (size_t i = 0; i < batch.size() && found.empty(); ++i) {
                Params params;
                AddValues(batch[i], params);
                try {
                    target_.Execute(sql, params);
                } catch (const DbError& e) {
                    found = RowFailure(batch[i], before + static_cast<long long>(i) + 1, e);
                }
            }
        } catch (const DbError&) {
            // The first failure is the one to tell.
        }
        // When no single row fails on its own, or the rerun itself fails, the message names the
        // batch's range together with the first error.
        if (!found.empty()) return found;
        return name + ": one of " + DescribeRow(plan_, batch.front(), before + 1) + " to " +
               DescribeRow(plan_, batch.back(), before + static_cast<long long>(batch.size())) +
               " could not be written: " + failure.Text();
    }

    Connection& source_;
    Connection& target_;
    const Plan& plan_;
    bool replace_;
    const Output& output_;
    size_t batchRows_ = 1;
    std::string fullBatchSql_;
};

struct Parsed {
    std::optional<Options> options;
    std::string error;  // with no options: the usage error, or "" for --help
};

// Accepts "--name value" and "--name=value"; only arguments that start with "--" are split at '=',
// so "--replace=x" is refused as an unknown argument.
Parsed Parse(const std::vector<std::string>& args) {
    Options o;
    bool from = false;
    bool to = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto take = [&]() -> std::optional<std::string> {
            if (value) return value;
            // The next argument is always taken as the value, so "--from --to" makes "--to" the
            // source's connection text.
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        // Returns before the later arguments are read; an error in an earlier argument has already
        // returned.
        if (arg == "--help" || arg == "-h") return {};
        if (arg == "--replace" && !value) {
            o.replace = true;
        } else if (arg == "--from" || arg == "--to" || arg == "--tables") {
            const std::optional<std::string> v = take();
            if (!v || v->empty()) return {std::nullopt, arg + " needs a value"};
            if (arg == "--from") {
                o.from = *v;
                from = true;
            } else if (arg == "--to") {
                o.to = *v;
                to = true;
            } else {
                size_t start = 0;
                for (;;) {
                    const size_t comma = v->find(',', start);
                    // When no comma is left, npos minus start still reaches the end, so the last
                    // name takes the rest; an empty name, as in "A,,B", matches no table and is
                    // refused.
                    const std::string name = v->substr(start, comma - start);
                    const auto& all = SystemTables();
                    auto it = std::find_if(all.begin(), all.end(), [&](const TableSpec& t) {
                        return SameName(t.name, name);
                    });
                    if (it == all.end()) {
                        return {std::nullopt,
                                "\"" + name + "\" is not a table of the system database"};
                    }
                    // The spelling from SystemTables is stored, so Selected can compare exactly; a
                    // name given twice still copies its table once, since Prepare walks
                    // SystemTables.
                    o.tables.emplace_back(it->name);
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
            }
        } else {
            return {std::nullopt, "unknown argument \"" + args[i] + "\""};
        }
    }
    if (!from || !to) return {std::nullopt, "both --from and --to are needed"};
    // Emptying a table and reading it back from the same database would lose it.
    if (o.from == o.to) return {std::nullopt, "--from and --to name the same data source"};
    return {std::move(o), {}};
}

bool Selected(const Options& o, const TableSpec& t) {
    return o.tables.empty() ||
           std::find(o.tables.begin(), o.tables.end(), t.name) != o.tables.end();
}

// WHERE 1=0 returns no rows, only the column names; a table that cannot be queried throws, and
// Prepare reports it.
std::vector<std::string> ColumnsOf(Connection& db, std::string_view table) {
    return db.Query("SELECT * FROM " + QuotedIdentifier(table) + " WHERE 1=0").ColumnNames();
}

// The checks made before anything is written; every refusal is listed.
std::vector<Plan> Prepare(Connection& source, Connection& target, const Options& o,
                          std::vector<std::string>& refusals) {
    std::vector<Plan> plans;
    for (const TableSpec& spec : SystemTables()) {
        if (!Selected(o, spec)) continue;
        const std::string name(spec.name);
        Plan plan;
        plan.spec = &spec;
        try {
            plan.columns = ColumnsOf(source, spec.name);
        } catch (const DbError& e) {
            refusals.push_back(name + ": the source's table cannot be read: " + e.Text());
            continue;
        }
        std::vector<std::string> targetColumns;
        try {
            targetColumns = ColumnsOf(target, spec.name);
        } catch (const DbError& e) {
            refusals.push_back(name +
                               ": the target has no such table (create the target's schema "
                               "first): " +
                               e.Text());
            continue;
        }
        bool complete = true;
        for (const std::string& c : plan.columns) {
            // Only columns of the source missing from the target are refused; extra columns in the
            // target are allowed.
            if (platform::odbc::FindColumn(targetColumns, c) < 0) {
                refusals.push_back(name + ": the target's table lacks the column " + c +
                                   " of the source");
                complete = false;
            }
        }
        for (std::string_view k : spec.key) {
            const int i = platform::odbc::FindColumn(plan.columns, k);
            if (i >= 0) plan.keyColumns.push_back(static_cast<size_t>(i));
        }
        if (spec.counter && (plan.keyColumns.empty() ||
                             !SameName(plan.columns[plan.keyColumns.front()], spec.key.front()))) {
            // Without its counter the table is read as one result.
            plan.keyColumns.clear();
        }
        // The source is counted even for a table with missing columns; only the target's count is
        // skipped for it.
        plan.sourceRows = CountRows(source, plan);
        if (!complete) continue;
        if (const long long held = CountRows(target, plan); held != 0 && !o.replace) {
            refusals.push_back(name + ": the target's table already holds " + RowsText(held) +
                               "; give --replace to replace them");
            continue;
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

// Names separated by ", ", or "none" when no table has been committed yet.
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text.empty() ? "none" : text;
}

int Copy(const Options& o, const Output& output) {
    auto connect = [&](const std::string& text, const char* side) {
        try {
            return Connection(text);
        } catch (const DbError& e) {
            throw CopyFailed(std::string("cannot connect to the ") + side + ": " + e.Text());
        }
    };
    Connection source = connect(o.from, "source (--from)");
    Connection target = connect(o.to, "target (--to)");

    std::vector<std::string> refusals;
    std::vector<Plan> plans;
    try {
        // One read transaction: every table as it was at the same moment.
        source.BeginTransaction();
        plans = Prepare(source, target, o, refusals);
    } catch (const DbError& e) {
        // A DbError not caught by Prepare's own handlers, such as one from a count query, ends the
        // run here, before anything is written.
        throw CopyFailed("checking the tables failed: " + e.Text() + "\nNothing was written.");
    }
    if (!refusals.empty()) {
        for (const std::string& r : refusals) output.err << "dbcopy: " << r << "\n";
        output.err << "dbcopy: nothing was written\n";
        return 1;
    }

    std::vector<std::string> committed;
    long long rows = 0;
    for (const Plan& plan : plans) {
        try {
            // Tables are copied in SystemTables order and each is committed on its own, so a
            // failure leaves the earlier tables copied.
            rows += TableCopy(source, target, plan, o.replace, output).Run();
        } catch (const std::exception& e) {
            // A DbError's text gets the table's name in front; CopyFailed messages already carry
            // it.
            const std::string text = dynamic_cast<const DbError*>(&e)
                                         ? std::string(plan.spec->name) + ": " + e.what()
                                         : e.what();
            output.err << "dbcopy: " << text << "\n"
                       << "dbcopy: " << plan.spec->name
                       << " was left as it was before the run; tables copied and committed: "
                       << Joined(committed) << "\n";
            return 1;
        }
        committed.emplace_back(plan.spec->name);
    }
    try {
        source.Rollback();  // it only read
    } catch (const DbError&) {
        // Nothing of the copy depends on ending the read.
    }
    output.out << "Copied " << plans.size() << " tables, " << rows << " rows\n" << std::flush;
    return 0;
}

}  // namespace

// Four tables set counter and are read in pages of their first key; the others are read as one
// result.
const std::vector<TableSpec>& SystemTables() {
    static const std::vector<TableSpec> tables = {
        {"Fluid", {"TankNo"}},
        {"FluidTransactions", {"TransactionNo"}, true},
        {"JobNumber", {"JobNo", "LineNo"}},
        {"User", {"EmployeNumber"}},
        {"ReceiptTable", {"PrintID"}, true},
        {"TankFillingHistory", {"TankNo", "Date"}},
        {"FluidContacts", {"ContactNo"}, true},
        {"MessageHistory", {"MessageNo"}, true},
        {"AlertTypes", {"AlertType"}},
        {"NotificationMethods", {"NotificationMethod"}},
        {"Suppliers", {"SupplierID"}},
        {"PresetsPerCode", {"PresetCode", "ReelNo", "TankNo"}},
        {"Harbex", {"TransactionNo", "Address"}},
        {"SpooledTransactions", {"SpoolId"}},
        {"Version", {"Version"}},
    };
    return tables;
}

// Help gives 0 with the usage on out, a parse error gives 2 with the usage on err, and any
// exception from Copy gives 1 with its message printed once.
int Run(const std::vector<std::string>& args, const Output& output) {
    const Parsed parsed = Parse(args);
    if (!parsed.options) {
        if (parsed.error.empty()) {
            output.out << kUsage;
            return 0;
        }
        output.err << "dbcopy: " << parsed.error << "\n" << kUsage;
        return 2;
    }
    try {
        return Copy(*parsed.options, output);
    } catch (const std::exception& e) {
        output.err << "dbcopy: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace dbcopy
