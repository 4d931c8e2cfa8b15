// The language file's sources: lang.lan is built from lang/*.sql in name order, and a
// file adds the ids it shares with another with INSERT OR IGNORE, so the first text of an
// id is the one every window and report using it prints. A later file that gives the id
// another text has no effect and misleads its reader: each id has one text.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/test_files.h"

namespace {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

std::vector<std::string> Query(sqlite3* db, const std::string& sql) {
    std::vector<std::string> values;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** texts, char**) {
            std::string row;
            for (int i = 0; i < columns; ++i)
                row += (i ? "|" : "") + std::string(texts[i] ? texts[i] : "NULL");
            static_cast<std::vector<std::string>*>(out)->push_back(row);
            return 0;
        },
        &values, nullptr);
    return values;
}

std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Before each file runs, every table with an ID column gets a trigger that notes a row
// whose ID is already there with other texts; INSERT OR IGNORE fires it too.
void WatchTables(sqlite3* db) {
    for (const std::string& table :
         Query(db, "SELECT name FROM main.sqlite_master WHERE type = 'table'")) {
        if (table == "Redefined" || table == "CurrentFile") continue;
        std::vector<std::string> others;
        bool keyed = false;
        for (const std::string& column :
             Query(db, "SELECT name FROM pragma_table_info(" + Quoted(table) + ")")) {
            if (column == "ID") {
                keyed = true;
            } else {
                others.push_back(column);
            }
        }
        if (!keyed || others.empty()) continue;
        std::string same;
        for (const std::string& column : others) {
            same += (same.empty() ? "" : " AND ") + std::string("t.") + Quoted(column) +
                    " IS NEW." + Quoted(column);
        }
        const std::string sql = "CREATE TEMP TRIGGER IF NOT EXISTS " +
                                Quoted("redefined_" + table) + " BEFORE INSERT ON main." +
                                Quoted(table) + " WHEN EXISTS (SELECT 1 FROM main." +
                                Quoted(table) + " AS t WHERE t.ID = NEW.ID AND NOT (" + same +
                                ")) BEGIN INSERT INTO Redefined SELECT '" + table +
                                "', NEW.ID, name FROM CurrentFile; END";
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    }
}

// The texts a later file gives again to an id an earlier file defined, as
// "table|id|file", after running the files in their order.
std::vector<std::string> Redefinitions(
    const std::vector<std::pair<std::string, std::string>>& files) {
    sqlite3* raw = nullptr;
    if (sqlite3_open(":memory:", &raw) != SQLITE_OK) {
        sqlite3_close_v2(raw);
        ADD_FAILURE() << "no in-memory database";
        return {};
    }
    const std::unique_ptr<sqlite3, SqliteCloser> db(raw);
    EXPECT_EQ(sqlite3_exec(
                  raw,
                  "CREATE TEMP TABLE Redefined (TableName TEXT, ID INTEGER, File TEXT);"
                  "CREATE TEMP TABLE CurrentFile (name TEXT); INSERT INTO CurrentFile VALUES ('');",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    for (const auto& [name, sql] : files) {
        WatchTables(raw);
        Query(raw, "UPDATE CurrentFile SET name = '" + name + "'");
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << name << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    return Query(raw, "SELECT TableName, ID, File FROM Redefined ORDER BY 1, 2, 3");
}

// The check itself: another text is found, the same text again and a new id are not.
TEST(LanguageSourcesTest, ASecondTextForAnIdIsFound) {
    EXPECT_EQ(
        Redefinitions({{"a.sql",
                        "CREATE TABLE T (ID INTEGER PRIMARY KEY, English TEXT, Svenska TEXT);"
                        "INSERT INTO T VALUES (1, 'Tank:', 'Tank:'), (2, 'Max:', NULL);"},
                       {"b.sql",
                        "INSERT OR IGNORE INTO T VALUES (1, 'Tank:', 'Tank:'), (3, 'Min:', NULL),"
                        " (2, 'Max:', 'Max:');"},
                       {"c.sql", "INSERT OR IGNORE INTO T VALUES (1, 'Tank number:', 'Tank:');"}}),
        (std::vector<std::string>{"T|1|c.sql", "T|2|b.sql"}));
}

TEST(LanguageSourcesTest, NoIdIsDefinedTwiceWithAnotherText) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VANTOR_SOURCE_DIR) + "/lang")) {
        if (entry.path().extension() == ".sql") {
            files.emplace_back(entry.path().filename().string(),
                               support_test::ReadFile(entry.path().string()));
        }
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const std::string& row : Redefinitions(files)) {
        ADD_FAILURE() << "defined again with another text (table|id|file): " << row;
    }
}

}  // namespace
