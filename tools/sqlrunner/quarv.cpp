#include "tools/sqlrunner/quarv.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/odbc/connection.h"
#include "platform/odbc/db_error.h"
#include "platform/odbc/unannounced_rows.h"

namespace quarv {

namespace {

// One line of the script without its line end (LF, or CR LF).
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// The data source's message on one console line.
std::string OneLine(std::string text) {
    std::erase(text, '\n');
    return text;
}

bool IsContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The line's first words, upper case, one space between them.
std::string LeadingWords(std::string_view line, size_t count) {
    std::string words;
    size_t i = 0;
    for (size_t n = 0; n < count; ++n) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i == line.size()) break;
        if (n > 0) words += ' ';
        for (; i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != ';'; ++i)
            words += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
    }
    return words;
}

}  // namespace

LineKind KindOfLine(std::string_view line) {
    const std::string first = LeadingWords(line, 1);
    const std::string two = LeadingWords(line, 2);
    if (first == "SELECT") return LineKind::Read;
    // BEGIN alone opens a transaction; BEGIN NOT ATOMIC ... END is one compound statement.
    const std::string second = two.size() > first.size() ? two.substr(first.size() + 1) : "";
    if (two == "START TRANSACTION" || (first == "BEGIN" && (second.empty() || second == "WORK"))) {
        return LineKind::Begin;
    }
    // ROLLBACK TO SAVEPOINT stays inside the transaction.
    if (first == "COMMIT" || (first == "ROLLBACK" && two != "ROLLBACK TO")) return LineKind::End;
    return LineKind::Write;
}

std::string ShortenStatement(std::string_view statement) {
    constexpr size_t kMaxShown = 60;
    constexpr size_t kKept = 58;
    size_t characters = 0;
    size_t cut = statement.size();
    for (size_t i = 0; i < statement.size(); ++i) {
        if (IsContinuationByte(static_cast<unsigned char>(statement[i]))) continue;
        if (characters == kKept) cut = i;
        ++characters;
    }
    if (characters <= kMaxShown) return std::string(statement);
    return std::string(statement.substr(0, cut)) + "  ...>>>";
}

bool IsDataSourceName(std::string_view name) {
    return !name.empty() && name.find_first_of(";{}=") == std::string_view::npos;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::string_view productName,
        std::string_view version) {
    const std::string rule(35, '-');
    out << rule << '\n'
        << productName << " ODBC query line tool\n"
        << "Version " << version << '\n'
        << rule << "\n\n"
        << std::flush;

    std::ifstream script;
    if (args.size() <= 1) {
        const std::string path = args.empty() ? kDefaultScript : args.front();
        std::error_code ec;
        if (!std::filesystem::is_directory(path, ec)) script.open(path);
    }
    if (!script.is_open()) {
        out << "Error opening file\n" << std::flush;
        return 0;
    }

    std::string line;
    if (!ReadLine(script, line)) return 0;
    if (!IsDataSourceName(line)) {
        out << "Line1...ERROR [Not a data source name: " << line << "]\n" << std::flush;
        return 1;
    }
    const std::string connectionText = "ODBC;DSN=" + line;
    std::optional<platform::odbc::Connection> db;
    try {
        db.emplace(connectionText);
    } catch (const platform::odbc::DbError& e) {
        out << "Line1...ERROR [" << OneLine(e.Text()) << "]\n" << std::flush;
        return 1;
    }
    out << "Line1...OK [OPENODBC] [" << line << "]\n" << std::flush;

    // On a server each line that writes waits for the database's write lock, as the
    // system's own writers do, so that it never lands between a writer's reading of the
    // next number and its insert; no transaction is added around it. A transaction the
    // script opens keeps the lock until its COMMIT or ROLLBACK line. On SQLite taking
    // the lock does nothing: the file's own lock orders the writers there.
    bool scriptTransaction = false;
    // The line after which the connection was renewed while the script's transaction was
    // open; 0 when it was not. Until the script's COMMIT or ROLLBACK its lines are not
    // sent: on the new connection they would run one by one in autocommit and store half
    // of the transaction.
    int lostAfter = 0;
    bool transactionAtRisk = false;
    for (int number = 2; ReadLine(script, line); ++number) {
        const LineKind kind = KindOfLine(line);
        if (lostAfter > 0) {
            out << "Line" << number << "...ERROR [the connection was renewed after line "
                << lostAfter << ": its transaction, variables and temporary tables are gone]\n"
                << std::flush;
            if (kind == LineKind::End) lostAfter = 0;
            continue;
        }
        try {
            if (!db) db.emplace(connectionText);
            if (kind != LineKind::Read) db->TakeWriteLock();
            try {
                // Before a line that will cost the connection, the server tells whether
                // the session holds a transaction: one the script opened in any form
                // (BEGIN after a comment, SET autocommit = 0) is lost with it.
                if (db->IsMariaDb() && platform::odbc::ReturnsUnannouncedRows(line)) {
                    transactionAtRisk = db->QueryValue("SELECT @@in_transaction") != "0";
                }
                db->Execute(line);
            } catch (const platform::odbc::DbError&) {
                if (kind == LineKind::End) scriptTransaction = false;
                if (!scriptTransaction) db->ReleaseWriteLock();
                throw;
            }
            if (kind == LineKind::Begin) scriptTransaction = true;
            if (kind == LineKind::End) scriptTransaction = false;
            if (!scriptTransaction) db->ReleaseWriteLock();
            out << "Line" << number << "...OK [" << ShortenStatement(line) << "]\n";
        } catch (const platform::odbc::DbError& e) {
            out << "Line" << number << "...ERROR [" << OneLine(e.Text()) << "]\n";
        }
        out.flush();
        // The line left the server's driver in doubt (it returned rows the driver did not
        // read): the next line runs on a new connection. What the old session held (its
        // variables, temporary tables, an open transaction, which the server rolls back)
        // is gone with it.
        if (db && db->InDoubt()) {
            if (transactionAtRisk) lostAfter = number;
            scriptTransaction = false;
            db.reset();
        }
        transactionAtRisk = false;
    }
    return 0;
}

}  // namespace quarv
