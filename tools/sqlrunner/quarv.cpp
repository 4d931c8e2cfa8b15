#include "tools/sqlrunner/quarv.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/odbc/connection.h"
#include "platform/odbc/db_error.h"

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

}  // namespace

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
    std::optional<platform::odbc::Connection> db;
    try {
        db.emplace("ODBC;DSN=" + line);
    } catch (const platform::odbc::DbError& e) {
        out << "Line1...ERROR [" << OneLine(e.Text()) << "]\n" << std::flush;
        return 1;
    }
    out << "Line1...OK [OPENODBC] [" << line << "]\n" << std::flush;

    for (int number = 2; ReadLine(script, line); ++number) {
        try {
            db->Execute(line);
            out << "Line" << number << "...OK [" << ShortenStatement(line) << "]\n";
        } catch (const platform::odbc::DbError& e) {
            out << "Line" << number << "...ERROR [" << OneLine(e.Text()) << "]\n";
        }
        out.flush();
    }
    return 0;
}

}  // namespace quarv
