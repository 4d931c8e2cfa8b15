/*
 * Tests how engine texts are loaded from a SQLite language file through ODBC: a text comes from
 * the column named by the language, its parameters are filled in, and it falls back to its
 * built-in default when the row, column or file is missing, when F1 defaults are asked for, or
 * when its placeholders cannot be formatted. The fixture builds a fresh file per test, and each
 * Load reads it anew through its own CLanguageFile.
 */
#include "engine/app/engine_texts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "platform/odbc/odbc.h"
#include "tests/fixtures/test_files.h"

namespace {

using engine::CEngineTexts;
using engine::CLanguageFile;
using engine::EngineText;

// Placeholder numbers map in this order, as the main window test shows: "%@01 %@03 %@02" becomes
// "Vantor Engine Pro 1.00".
const engine::EngineTextParameters kParameters{"Vantor Engine", "1.00", "Pro"};

// A private language file with the engine's table, an English and a German
// column, and the rows a test puts in.
class LanguageFileTest : public ::testing::Test {
protected:
    // The NOCASE primary key is what lets the lowercase key "stport" find the STPORT row in
    // KeyIsABoundValue.
    void SetUp() override {
        platform::odbc::Connection db("DRIVER=SQLite3;Database=" + Path());
        db.Execute("CREATE TABLE ENGINE1 (Id TEXT COLLATE NOCASE PRIMARY KEY, English TEXT, German TEXT)");
    }
    std::string Path() const { return dir.File("lang.lan"); }
    // German defaults to empty, so rows written for English alone still fill both columns.
    void Row(const std::string& id, const std::string& english, const std::string& german = "") {
        platform::odbc::Connection db("DRIVER=SQLite3;Database=" + Path());
        db.Execute("INSERT INTO ENGINE1 (Id, English, German) VALUES (?, ?, ?)", {id, english, german});
    }
    // A new file object and text set per call, so several Loads in one test never share state.
    CEngineTexts Load(const std::string& language, bool useDefaults = false) {
        CLanguageFile file(Path());
        CEngineTexts texts;
        texts.Load(file, language, kParameters, useDefaults);
        return texts;
    }

    support_test::TempDir dir;
};

// Index 0 is checked on its own above and the loop starts at 1; defaults holding '%' are skipped
// because Get returns them formatted, not as written.
void ExpectAllDefaults(const CEngineTexts& texts) {
    EXPECT_EQ(texts.Get(EngineText::MainWindowName), "Vantor Engine Pro");
    EXPECT_EQ(texts.Get(EngineText::MbUnloadQuestion), "Do you want to unload Vantor Engine?");
    for (size_t i = 1; i < engine::kEngineTextCount; ++i) {
        const auto& def = engine::Definition(static_cast<EngineText>(i));
        if (std::string_view(def.defaultText).find('%') == std::string_view::npos) {
            EXPECT_EQ(texts.Get(static_cast<EngineText>(i)), def.defaultText) << def.key;
        }
    }
}

TEST_F(LanguageFileTest, TextsComeFromTheLanguagesColumn) {
    Row("STPORT", "Port of bus:", "Anschluss:");
    Row("MAINWINDOWNAME", "%@01 %@03 %@02");
    EXPECT_EQ(Load("English").Get(EngineText::StPort), "Port of bus:");
    EXPECT_EQ(Load("English").Get(EngineText::MainWindowName), "Vantor Engine Pro 1.00");
    // The language compares with the real column names without regard to case.
    EXPECT_EQ(Load("german").Get(EngineText::StPort), "Anschluss:");
    // STSTATUS has no row, so even a known column gives the default.
    EXPECT_EQ(Load("ENGLISH").Get(EngineText::StStatus), "Status:");  // no row: default
}

TEST_F(LanguageFileTest, EmptyValueStaysEmpty) {
    Row("STPORT", "");
    EXPECT_EQ(Load("English").Get(EngineText::StPort), "");
}

TEST_F(LanguageFileTest, UnknownLanguageGivesTheDefaults) {
    Row("STPORT", "Port of bus:");
    ExpectAllDefaults(Load("Klingon"));
    // A language name is never pasted into SQL: this one just matches no column.
    ExpectAllDefaults(Load("English FROM ENGINE1; DROP TABLE ENGINE1; --"));
    EXPECT_EQ(Load("English").Get(EngineText::StPort), "Port of bus:");
}

TEST_F(LanguageFileTest, F1GivesTheDefaultsWhateverTheFileHolds) {
    Row("STPORT", "Port of bus:");
    Row("MAINWINDOWNAME", "Something else");
    ExpectAllDefaults(Load("English", true));
}

// Each bad row is replaced by its whole default; MBUNLOADCAPTION is kept because %@01 is set for
// every text.
TEST_F(LanguageFileTest, TextsTheFormatterRejectsFallBack) {
    Row("STPORT", "100 %");                  // '%' not followed by '@'
    Row("STSTATUS", "Status %@02:");         // "02" is only set for the main window name
    Row("MBUNLOADCAPTION", "Stop %@01");
    CEngineTexts texts = Load("English");
    EXPECT_EQ(texts.Get(EngineText::StPort), "Port:");
    EXPECT_EQ(texts.Get(EngineText::StStatus), "Status:");
    EXPECT_EQ(texts.Get(EngineText::MbUnloadCaption), "Stop Vantor Engine");
}

TEST_F(LanguageFileTest, KeyIsABoundValue) {
    Row("STPORT", "Port of bus:");
    CLanguageFile file(Path());
    EXPECT_EQ(file.Lookup("ENGINE1", "English", "stport"), "Port of bus:");
    EXPECT_EQ(file.Lookup("ENGINE1", "English", "X' OR '1'='1"), std::nullopt);
    EXPECT_EQ(file.Lookup("NOSUCHTABLE", "English", "STPORT"), std::nullopt);
    EXPECT_EQ(file.Lookup("ENGINE1; --", "English", "STPORT"), std::nullopt);
}

// With no file, Load still reports each text to the callback in index order, starting at index 0,
// so the first value is the formatted main window name.
TEST(LanguageFileMissingTest, MissingFileGivesDefaultsAndIsNotCreated) {
    support_test::TempDir dir;
    CLanguageFile file(dir.File("lang.lan"));
    CEngineTexts texts;
    int steps = 0;
    std::string first;
    texts.Load(file, "English", kParameters, false, [&](EngineText t, const std::string& value) {
        if (steps++ == 0) first = value;
        EXPECT_EQ(static_cast<size_t>(t), static_cast<size_t>(steps - 1));
    });
    ExpectAllDefaults(texts);
    EXPECT_EQ(steps, 35);
    EXPECT_EQ(first, "Vantor Engine Pro");
    EXPECT_EQ(texts.VersionText(), "1.00");
    EXPECT_EQ(texts.CurrentLanguage(), "English");
    struct stat st {};
    // A nonzero stat result means the file is still absent: loading never creates it.
    EXPECT_NE(::stat(dir.File("lang.lan").c_str(), &st), 0);
}

// Here even defaults containing placeholders must match the file's English column verbatim, since
// Lookup returns raw values; formatting happens only in Load.
TEST(BuiltLanguageFileTest, HoldsEveryEngineTextInEnglish) {
    CLanguageFile file(std::string(VANTOR_DIST_DIR) + "/lang.lan");
    for (size_t i = 0; i < engine::kEngineTextCount; ++i) {
        const auto& def = engine::Definition(static_cast<EngineText>(i));
        EXPECT_EQ(file.Lookup("ENGINE1", "English", def.key), def.defaultText) << def.key;
    }
    CEngineTexts texts;
    texts.Load(file, "English", kParameters, false);
    ExpectAllDefaults(texts);
}

}  // namespace
