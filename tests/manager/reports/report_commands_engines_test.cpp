// Every report command of the catalogue on both system databases: one generated data
// set is stored in a fresh SQLite file and a fresh MariaDB database, each
// command runs on both with the same values, and what it streams is compared value for
// value. Rows that tie on the run's order may come in either order, so each run of tied
// rows is compared as a set; everything else (groups, sums, the order of the keys)
// must be the same.

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <random>

#include "manager/reports/report_connection.h"
#include "manager/reports/sql_text.h"
#include "platform/text/ascii.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;
using platform::odbc::Connection;
using vantor::testing::DbKind;

// Texts of the data set: ASCII letters, digits, inner blanks and the punctuation a key
// holds, job texts padded with blanks beside the same text unpadded (another work order on
// both), and names with letters outside ASCII; no two the same but for case. What still
// differs (docs/ARCHITECTURE.md) is left out: the punctuation between 'Z' and 'a', which
// the engines order differently, and a non-ASCII letter where it decides the order (the
// server sorts 'Å' as 'A', SQLite after 'z'), or two names that differ only by an accent.
// Here 'é' and 'Ö' come after distinct ASCII prefixes, so both engines order them alike.
const std::vector<std::string> kFluids = {"Hydraulic 46", "Motor 5W30", "Gear 80W90",
                                          "ATF Dexron", "Coolant", "Brake fluid 4"};
const std::vector<std::string> kUsers = {"Anna Andersson", "Bo Berg", "carl Dahl", "Eva Ek",
                                         "Eva Öhman", "José Ruiz"};
// Work-order texts: "WO105", "WO-105", "wo.105", ...; now and then padded with a blank.
const std::vector<std::string> kJobForms = {"WO", "WO-", "wo.", "WO/", "WO "};
const std::vector<std::string> kStopCodes = {"OK", "STOP", "TIMEOUT", "Low"};
const std::vector<std::string> kSuppliers = {"Lubrico AB", "Nordisk Olja", "oil Partners",
                                             "Lubrico AB"};

// One data set, the same on every call: a fixed seed and std::mt19937's defined output.
class CDataSet {
public:
    explicit CDataSet(Connection& db) : db_(db) {}

    void Store() {
        for (size_t i = 0; i < kSuppliers.size(); ++i) {
            Insert("Suppliers",
                   {"SupplierID", "SupplierName", "SupplierContact", "SupplierPhone",
                    "SupplierTown"},
                   {Text("S" + std::to_string(i % 3 + 1)), Text(kSuppliers[i]),
                    Text("Contact " + std::to_string(i)), Text("08 555 " + std::to_string(i)),
                    Maybe("Town " + std::to_string(Pick(3)))});
        }
        for (int tank = 1; tank <= 8; ++tank) {
            const std::string fluid = kFluids[static_cast<size_t>(tank - 1) % kFluids.size()];
            Insert("Fluid",
                   {"TankNo", "FluidName", "ArtikelNumber", "Stock", "Min", "Reorder", "Max",
                    "TankType", "NumericUpdate", "SupplierID", "TankUnit", "TankScale",
                    "DispenseUnit"},
                   {Text(std::to_string(tank)), Text(fluid), Text("P" + std::to_string(tank % 6)),
                    Cents(100000), Cents(5000), Cents(10000), Cents(200000), Text("DIS"),
                    int64_t{-1}, Maybe("S" + std::to_string(Pick(5))), Text("L"),
                    tank % 3 ? 1.0 : 0.5, tank == 8 ? platform::odbc::Param::Null() : Text("L")});
        }
        for (int i = 1; i <= 240; ++i) {
            const int tank = Pick(9) + 1;  // 9: a tank without a Fluid row
            const std::string fluid = kFluids[static_cast<size_t>(tank - 1) % kFluids.size()];
            const std::string user = kUsers[static_cast<size_t>(Pick(kUsers.size()))];
            Insert("FluidTransactions",
                   {"TransactionNo", "Date", "UserID", "UserName", "JobNo", "LineNo", "ReelNo",
                    "SphereNo", "FluidNo", "FluidName", "FluidArtikelNumber", "Req Volume",
                    "Disp Volume", "StopCode", "Preselect", "Afterrun", "Extra"},
                   {int64_t{i}, Date(), Text(std::to_string(1000 + Pick(5))), Text(user),
                    Maybe(JobText()), Text(std::to_string(Pick(4))),
                    Text(std::to_string(Pick(6))), Text(std::to_string(Pick(3))),
                    Text(std::to_string(tank)), Text(fluid), Text("P" + std::to_string(tank % 6)),
                    Cents(2000), Cents(2000), Text(kStopCodes[static_cast<size_t>(Pick(4))]),
                    Text("0"), Text("0"), Maybe("x" + std::to_string(Pick(9)))});
            if (i % 4 == 0) {
                Insert("Harbex", {"TransactionNo", "Original TransactionNo", "Address"},
                       {int64_t{i}, int64_t{i / 4}, Text(Pick(2) ? "00A1" : "00b2")});
            }
        }
        for (int job = 100; job < 112; ++job) {
            for (int line = 1; line <= 1 + Pick(3); ++line) {
                // A padded twin: the same text with a blank is a work order of its own.
                const std::string padding = job % 5 == 0 && line == 2 ? " " : "";
                Insert("JobNumber", {"JobNo", "LineNo", "PartNo", "AllocVol", "DispVol", "Status"},
                       {Text("WO" + std::to_string(job) + padding), Text(std::to_string(line)),
                        Text("P" + std::to_string(Pick(7))), Cents(5000), Cents(5000),
                        Pick(3) == 2 ? platform::odbc::Param::Null() : int64_t{-Pick(2)}});
            }
        }
        for (size_t i = 0; i < kUsers.size(); ++i) {
            Insert("User", {"Name", "Pin", "EmployeNumber", "Rights", "EmployeNumberUlx"},
                   {Text(kUsers[i]), Text(std::to_string(1234 + i)), Text(std::to_string(1000 + i)),
                    Text(std::to_string(i % 3)), Maybe(std::to_string(7000 + i))});
        }
        for (int i = 0; i < 30; ++i) {
            Insert("TankFillingHistory",
                   {"TankNo", "Date", "VolumeAdded", "VolumeRemoved", "StockAfterUpdate"},
                   {Text(std::to_string(Pick(9) + 1)), Date(), Cents(10000), Cents(1000),
                    Cents(100000)});
            Insert("PresetsPerCode", {"PresetCode", "ReelNo", "TankNo", "Volume", "Function", "Info"},
                   {Text("PC" + std::to_string(Pick(5))), Text(std::to_string(Pick(4))),
                    Text(std::to_string(Pick(9) + 1)), Cents(3000), int64_t{Pick(2)},
                    Maybe("info " + std::to_string(i))});
        }
    }

private:
    int Pick(size_t n) { return static_cast<int>(random_() % n); }
    std::string JobText() {
        const std::string form = kJobForms[static_cast<size_t>(Pick(kJobForms.size()))];
        return form + std::to_string(100 + Pick(12)) + (Pick(6) == 0 ? " " : "");
    }
    static platform::odbc::Param Text(std::string text) { return text; }
    // A text, or NULL now and then, or '' now and then.
    platform::odbc::Param Maybe(std::string text) {
        const int draw = Pick(10);
        if (draw == 0) return platform::odbc::Param::Null();
        if (draw == 1) return std::string();
        return text;
    }
    // Up to `most` hundredths, as volumes and stocks are typed.
    platform::odbc::Param Cents(int most) { return Pick(static_cast<size_t>(most)) / 100.0; }
    // A time in February to April 2024: inside and outside the runs' March.
    platform::odbc::Param Date() {
        char text[96];
        std::snprintf(text, sizeof text, "2024-%02d-%02d %02d:%02d:%02d", 2 + Pick(3), 1 + Pick(28),
                      Pick(24), Pick(60), Pick(60));
        return std::string(text);
    }
    void Insert(const std::string& table, const std::vector<std::string>& columns,
                platform::odbc::Params values) {
        std::string names, markers;
        for (const std::string& column : columns) {
            names += (names.empty() ? "\"" : ", \"") + column + "\"";
            markers += markers.empty() ? "?" : ", ?";
        }
        db_.Execute("INSERT INTO \"" + table + "\" (" + names + ") VALUES (" + markers + ")",
                    values);
    }

    Connection& db_;
    std::mt19937 random_{20240301};
};

// The columns a run's final ORDER BY names, as indexes into its rows, up to the first
// term that is no column of the rows (an expression, a rowid): rows equal on these tie.
std::vector<size_t> TieColumns(const std::string& runText, const std::vector<std::string>& names) {
    std::vector<size_t> columns;
    const std::vector<std::string> selectItems = ScanSql(runText).selectItems;
    std::string upper = runText;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t at = upper.rfind("ORDER BY");
    if (at == std::string::npos) return columns;
    std::string terms = runText.substr(at + 8);
    size_t from = 0;
    while (from <= terms.size()) {
        size_t comma = terms.find(',', from);
        if (comma == std::string::npos) comma = terms.size();
        std::string term(platform::TrimBlanks(terms.substr(from, comma - from)));
        from = comma + 1;
        for (const char* suffix : {" COLLATE NOCASE", " ASC", " DESC"}) {
            if (term.size() > std::strlen(suffix) &&
                platform::EqualsNoCase(term.substr(term.size() - std::strlen(suffix)), suffix))
                term.resize(term.size() - std::strlen(suffix));
        }
        if (term.find('(') != std::string::npos) break;
        // A term that is a select item with an alias names the alias's column.
        std::string name;
        for (const std::string& item : selectItems) {
            const QString text = QString::fromStdString(item);
            const qsizetype as = text.lastIndexOf(" AS ", -1, Qt::CaseInsensitive);
            if (as < 0 || !platform::EqualsNoCase(text.left(as).trimmed().toStdString(), term))
                continue;
            name = text.mid(as + 4).trimmed().toStdString();
        }
        if (name.empty()) {
            const size_t dot = term.rfind('.');
            name = dot == std::string::npos ? term : term.substr(dot + 1);
        }
        std::erase(name, '`');
        const int index = platform::odbc::FindColumn(names, name);
        if (index < 0) break;
        columns.push_back(static_cast<size_t>(index));
    }
    return columns;
}

// A value as a number where it reads as one: SQLite gives a sum of fractions that comes
// out whole as "26.0", the server as "26"; both are the value 26.
std::string SameValue(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || stop != end) return text;
    char out[64];
    std::snprintf(out, sizeof out, "%.15g", value);
    return out;
}

// An event with each of its values read as SameValue does.
std::string Values(const std::string& event) {
    const size_t space = event.find(' ');
    std::string out = event.substr(0, space + 1);
    size_t from = space + 1;
    while (from <= event.size()) {
        size_t bar = event.find('|', from);
        if (bar == std::string::npos) bar = event.size();
        out += (from == space + 1 ? "" : "|") + SameValue(event.substr(from, bar - from));
        from = bar + 1;
    }
    return out;
}

// The events of a run, values read as SameValue does and each run of rows that tie on
// `ties` sorted: two runs whose canonical forms are equal differ only in the order of
// tied rows.
std::vector<std::string> Canonical(const std::vector<std::string>& events,
                                   const std::vector<size_t>& ties) {
    const auto key = [&ties](const std::string& event) {
        std::vector<std::string> values;
        size_t from = 4;  // after "row "
        while (from <= event.size()) {
            size_t bar = event.find('|', from);
            if (bar == std::string::npos) bar = event.size();
            values.push_back(event.substr(from, bar - from));
            from = bar + 1;
        }
        std::string folded;
        for (size_t column : ties) {
            std::string value = column < values.size() ? values[column] : "";
            for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            folded += value + '\x1F';
        }
        return folded;
    };
    std::vector<std::string> out;
    for (const std::string& event : events) out.push_back(Values(event));
    size_t i = 0;
    while (i < out.size()) {
        if (out[i].rfind("row ", 0) != 0) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        const std::string first = key(out[i]);
        while (end < out.size() && out[end].rfind("row ", 0) == 0 && key(out[end]) == first) ++end;
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(i),
                  out.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
    return out;
}

// The data set on one fresh database of each kind, made once for the program.
struct CBothDatabases {
    vantor::testing::SystemDatabase sqlite{DbKind::Sqlite};
    vantor::testing::SystemDatabase mariadb{DbKind::MariaDb};
    CBothDatabases() {
        for (auto* database : {&sqlite, &mariadb}) {
            Connection db(database->ConnectionText());
            CDataSet(db).Store();
        }
    }
};

CBothDatabases& Both() {
    static CBothDatabases both;
    return both;
}

// The values a user would give: "%" for a pattern, March 2024 for a period (its start,
// then its end), no limit.
std::vector<CParameterValue> MarchValues(const CReportCommand& command) {
    std::vector<CParameterValue> values = AnyValues(command);
    bool start = true;
    for (size_t i = 0; i < command.parameters.size(); ++i) {
        if (command.parameters[i].type != CParameterType::Timestamp) continue;
        values[i] = std::string(start ? "2024-03-01 00:00:00" : "2024-03-31 23:59:59");
        start = !start;
    }
    return values;
}

CRecordingSink RunOn(const CReportCommand& command, const std::string& connectionText) {
    Connection connection = OpenReportConnection(connectionText);
    CRecordingSink sink;
    EXPECT_TRUE(CCommandExecutor(command).Run(
        connection, BindRunValues(command, MarchValues(command)), sink))
        << command.name;
    return sink;
}

class ReportCommandsOnBothDatabases : public ::testing::TestWithParam<std::string> {};

TEST_P(ReportCommandsOnBothDatabases, GiveTheSameRowsGroupsAndSums) {
    const CReportCommand& command = Files().Command(GetParam());
    const CRecordingSink onSqlite = RunOn(command, Both().sqlite.ConnectionText());
    const CRecordingSink onMariaDb = RunOn(command, Both().mariadb.ConnectionText());
    EXPECT_EQ(onMariaDb.rowColumns, onSqlite.rowColumns);
    EXPECT_EQ(onMariaDb.parentColumns, onSqlite.parentColumns);
    EXPECT_GT(onSqlite.rows, 0u) << "the data set gives the command no rows";
    const std::vector<size_t> ties =
        TieColumns(CCommandExecutor(command).RunText(true), onSqlite.rowColumns);
    const std::vector<std::string> server = Canonical(onMariaDb.events, ties);
    const std::vector<std::string> file = Canonical(onSqlite.events, ties);
    EXPECT_EQ(server.size(), file.size());
    for (size_t i = 0; i < std::min(server.size(), file.size()); ++i) {
        if (server[i] == file[i]) continue;
        ADD_FAILURE() << "event " << i << " of " << file.size() << "\n  MariaDB: " << server[i]
                      << "\n  SQLite:  " << file[i];
        break;
    }
}

// A key as a user types it into a report's dialog gives the same work orders on both
// databases: a '\\' is a plain character of the key, '%' and '_' are the wildcards, a
// trailing blank is part of the key.
TEST(ReportKeysOnBothDatabases, FindTheSameWorkOrders) {
    const CReportCommand& command = Files().Command("ByJobs");
    const std::vector<std::string> jobs = {"A\\1", "A1", "A%1", "AX1", "A_1", "A1 ", "AB\\"};
    const std::vector<std::string> keys = {"A\\1", "A%1", "A_1", "A1 ", "AB\\", "A\\%"};
    std::map<DbKind, std::vector<std::string>> found;
    for (DbKind kind : {DbKind::Sqlite, DbKind::MariaDb}) {
        vantor::testing::SystemDatabase database(kind);
        Connection db = database.Connect();
        int64_t number = 0;
        for (const std::string& job : jobs) {
            db.Execute("INSERT INTO FluidTransactions (TransactionNo, [Date], JobNo, "
                       "[Disp Volume]) VALUES (?, '2024-03-10 10:00:00', ?, 5)",
                       {++number, job});
        }
        Connection connection = OpenReportConnection(database.ConnectionText());
        for (const std::string& key : keys) {
            std::vector<CParameterValue> values = MarchValues(command);
            values[0] = key;
            CRecordingSink sink;
            EXPECT_TRUE(CCommandExecutor(command).Run(connection, BindRunValues(command, values),
                                                      sink));
            // As a set: the engines order '\\' and '_' apart from letters differently.
            std::vector<std::string> groups;
            for (const std::string& event : sink.events) {
                if (event.rfind("start ", 0) == 0) groups.push_back("[" + event.substr(6) + "]");
            }
            std::sort(groups.begin(), groups.end());
            std::string text;
            for (const std::string& group : groups) text += group;
            found[kind].push_back(text);
        }
    }
    // On SQLite a backslash is a plain character: the key finds its own work order.
    EXPECT_EQ(found[DbKind::Sqlite][0], "[A\\1]");
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(found[DbKind::MariaDb][i], found[DbKind::Sqlite][i]) << "key '" << keys[i] << "'";
    }
}

std::vector<std::string> CatalogueCommands() {
    std::vector<std::string> names;
    for (const char* name :
         {"ByGrades", "ByJob", "ByJobs", "ByPresetCode", "ByQAAdress", "ByReel", "BySphere",
          "ByStopCode", "BySupplier", "ByUsers", "FluidTransactions", "Fluids", "FreqJob",
          "GroupedByGradesJob", "GroupedByJobInput", "GroupedByJobs", "GroupedByReel",
          "GroupedBySphere", "GroupedBySupplierID", "GroupedByUser", "GroupedByUsers", "Job",
          "JobInputs", "JobNumber", "OilByGradesPeriodicSum", "OilByGradesSum", "OilByReelSum",
          "OilBySpheresSum", "OilByTransactionPeriodic", "ReelInputs", "SphereInputs",
          "StockByTank", "TankFillingHistory", "TankInput", "User", "UsersByName",
          "VolumeWarningPeriodic_Grouping"})
        names.emplace_back(name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ReportCommandsOnBothDatabases,
                         ::testing::ValuesIn(CatalogueCommands()),
                         [](const auto& info) { return info.param; });

// The list above is the whole catalogue: a command added later is compared too.
TEST(ReportCommandsOnBothDatabasesList, NamesEveryCommandOfTheCatalogue) {
    std::vector<std::string> builtIn;
    for (const std::string& name : Files().CommandNames()) {
        if (name.rfind("Test", 0) != 0) builtIn.push_back(name);
    }
    std::vector<std::string> listed = CatalogueCommands();
    std::sort(builtIn.begin(), builtIn.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, builtIn);
}

}  // namespace
