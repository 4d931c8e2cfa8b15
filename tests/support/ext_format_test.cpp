/*
 * Tests CExtFormat, which fills a template's %@ placeholders from values stored under
 * two-character ordinals. A placeholder may carry printf-like width, precision, zero and
 * left-alignment flags, and any other % sequence is refused with a MsgError whose text is compared
 * exactly. In SQL mode negative numbers are wrapped in parentheses and single quotes in text are
 * doubled. Date values come from a time_t or from six-digit date and time texts and are read back
 * through ordinals 10 to 16 and td, under a TZ rule the date fixtures set and restore. File and
 * INI templates pass through the same formatting, and a failed call leaves the caller's output
 * untouched.
 */
#include "support/ext_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/msg_error.h"
#include "tests/fixtures/test_files.h"

namespace {

using support::CExtFormat;
using support::MsgError;

// The expected message texts are compared character by character, so they must stay exactly as the
// class throws them.
const std::string kIllegal = "f[ExtFormat] t[Illegal Format String]";
const std::string kOrdinalSyntax =
    "f[ExtFormat] t[At least one %@ expresion does not follow by two correct alfanumeric ordinals]";
const std::string kWrongDateTime = "f[ExtFormat] t[DateAndTime has wrong format]";
std::string Missing(const std::string& ordinal) {
    return "f[ExtFormat] t[Ordinal does not exist in this context] @[" + ordinal + "]";
}

// The formatted text, or the thrown message prefixed with "!".
std::string FormatOrError(const CExtFormat& format, const std::string& templ) {
    try {
        return format.Format(templ);
    } catch (const MsgError& e) {
        return "!" + e.Text();
    }
}

// Fixed values shared by the table tests; "BR" and "br" differ only in case, so the tables can
// show that ordinals are case-sensitive.
CExtFormat Sample(bool sql = false) {
    CExtFormat f;
    f.SetLong("01", 42);
    f.SetLong("02", -1);
    f.SetString("07", "AB12");
    f.SetDouble("09", 3.14159);
    f.SetDouble("03", -1.0);
    f.SetString("Q1", "O'Brien");
    f.SetString("BR", "upper");
    f.SetString("br", "lower");
    f.SetSqlMode(sql);
    return f;
}

struct FormatCase {
    const char* templ;
    std::string expected;  // "!" + message for an error
};
// gtest prints a parameter through PrintTo; here it shows the template through CaseName.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << support_test::CaseName(c.templ); }

class ExtFormatTableTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ExtFormatTableTest, Formats) {
    // Each row gets a fresh Sample, so a failing row cannot leave state behind for the next one.
    EXPECT_EQ(FormatOrError(Sample(), GetParam().templ), GetParam().expected) << "template: " << GetParam().templ;
}

// Zero is ignored for text ("%05@07" pads with spaces) and loses to "-" for numbers. A bare "."
// means precision 0 ("%.@09" gives "3"), and a double with no precision prints six decimals. 4097
// is the first width or precision refused.
INSTANTIATE_TEST_SUITE_P(
    Templates, ExtFormatTableTest,
    ::testing::Values(
        FormatCase{"Job %-6@07|%5.5@01|%.2@09|%%", "Job AB12  |00042|3.14|%"},
        FormatCase{"no placeholders here", "no placeholders here"},
        FormatCase{"", ""},
        FormatCase{"100%%", "100%"},
        FormatCase{"%%@01", "%@01"},
        FormatCase{"%@01+%@01=%@01%@01", "42+42=4242"},
        FormatCase{"[%@BR][%@br]", "[upper][lower]"},
        // Width, precision and alignment of each type.
        FormatCase{"[%5@07]", "[ AB12]"},
        FormatCase{"[%.2@07]", "[AB]"},
        FormatCase{"[%-5.1@07]", "[A    ]"},
        FormatCase{"[%05@07]", "[ AB12]"},
        FormatCase{"[%05@01]", "[00042]"},
        FormatCase{"[%-5@01]", "[42   ]"},
        FormatCase{"[%-05@01]", "[42   ]"},
        FormatCase{"[%.0@01]", "[42]"},
        FormatCase{"[%@02]", "[-1]"},
        FormatCase{"[%@09]", "[3.141590]"},
        FormatCase{"[%08.3@03]", "[-001.000]"},
        FormatCase{"[%.@09]", "[3]"},
        // Errors, with their exact texts.
        FormatCase{"%", "!" + kIllegal},
        FormatCase{"ends with %", "!" + kIllegal},
        FormatCase{"%d", "!" + kIllegal},
        FormatCase{"%5", "!" + kIllegal},
        FormatCase{"%@0", "!" + kOrdinalSyntax},
        FormatCase{"%@0-", "!" + kOrdinalSyntax},
        FormatCase{"%@", "!" + kOrdinalSyntax},
        FormatCase{"%@_1", "!" + kOrdinalSyntax},
        FormatCase{"%@ZZ", "!" + Missing("ZZ")},
        FormatCase{"%@Br", "!" + Missing("Br")},
        FormatCase{"%@01 then %s", "!" + kIllegal},
        // Conversions printf would misread are refused, never passed on.
        FormatCase{"%n", "!" + kIllegal},
        FormatCase{"%*@01", "!" + kIllegal},
        FormatCase{"%+@01", "!" + kIllegal},
        FormatCase{"% @01", "!" + kIllegal},
        FormatCase{"%1.2.3@01", "!" + kIllegal},
        FormatCase{"%5-@01", "!" + kIllegal},
        FormatCase{"%.-5@01", "!" + kIllegal},
        FormatCase{"%99999999999999999999@01", "!" + kIllegal},
        FormatCase{"%.99999999999999999999@09", "!" + kIllegal},
        FormatCase{"%4097@01", "!" + kIllegal},
        FormatCase{"%.4097@07", "!" + kIllegal}));

// 4096 is the largest accepted width; "%4096@01" pads 42 with 4094 spaces. "%.4096@09" is "3."
// plus 4096 decimals, which makes 4098 characters.
TEST(ExtFormatTest, LargestWidthIsHonoured) {
    CExtFormat f = Sample();
    std::string out = f.Format("%4096@01");
    EXPECT_EQ(out.size(), 4096u);
    EXPECT_EQ(out.substr(4094), "42");
    EXPECT_EQ(f.Format("%.4096@09").size(), 4098u);
}

TEST(ExtFormatTest, TemplateEndsAtItsFirstNul) {
    // The literal is 9 bytes, and the lone "%" after the NUL would be illegal on its own; the
    // result shows it is never read.
    EXPECT_EQ(Sample().Format(std::string("ok %@01\0%", 9)), "ok 42");
}

struct SqlCase {
    const char* templ;
    const char* expected;
};
void PrintTo(const SqlCase& c, std::ostream* os) { *os << support_test::CaseName(c.templ); }

class ExtFormatSqlTest : public ::testing::TestWithParam<SqlCase> {};

// Beyond Sample's values, negative zero and a text holding two quotes check that the sign and the
// quote doubling apply in every case.
TEST_P(ExtFormatSqlTest, FormatsSqlLiterals) {
    CExtFormat f = Sample(true);
    f.SetDouble("04", -0.0);
    f.SetString("05", "a'';--");
    EXPECT_EQ(FormatOrError(f, GetParam().templ), GetParam().expected) << "template: " << GetParam().templ;
}

// The parentheses enclose the padded number ("%5@02" gives "(   -1)"). Precision cuts the raw text
// before quotes are doubled ("%.2@Q1": O' becomes O''), while width pads the escaped text
// ("%-10@Q1": the 8 characters of O''Brien plus 2 spaces).
INSTANTIATE_TEST_SUITE_P(
    Sql, ExtFormatSqlTest,
    ::testing::Values(SqlCase{"UPDATE S SET Stock=Stock-%.2@03", "UPDATE S SET Stock=Stock-(-1.00)"},
                      SqlCase{"x-%@02", "x-(-1)"},
                      SqlCase{"x-%5@02", "x-(   -1)"},
                      SqlCase{"x-%05@02", "x-(-0001)"},
                      SqlCase{"x-%.1@04", "x-(-0.0)"},
                      SqlCase{"N=%@01 AND V=%.2@09", "N=42 AND V=3.14"},
                      SqlCase{"WHERE Name='%@Q1'", "WHERE Name='O''Brien'"},
                      SqlCase{"WHERE Name='%.2@Q1'", "WHERE Name='O'''"},
                      SqlCase{"WHERE Name='%-10@Q1'", "WHERE Name='O''Brien  '"},
                      SqlCase{"'%@05'", "'a'''';--'"},
                      SqlCase{"'%@07'", "'AB12'"}));

// A second Set under the same ordinal replaces the value and its type, so the placeholder formats
// as text and then as a double.
TEST(ExtFormatTest, SettingAnOrdinalTwiceKeepsTheSecondValue) {
    CExtFormat f;
    f.SetLong("01", 1);
    f.SetString("01", "second");
    EXPECT_EQ(f.Format("%@01"), "second");
    f.SetDouble("01", 2.5);
    EXPECT_EQ(f.Format("%.1@01"), "2.5");
}

// Only two-character ordinals are stored; these three Sets leave "01" undefined, so it is reported
// as missing.
TEST(ExtFormatTest, OrdinalsOfOtherLengthsAreIgnored) {
    CExtFormat f;
    f.SetLong("1", 5);
    f.SetLong("001", 5);
    f.SetString("", "x");
    EXPECT_EQ(FormatOrError(f, "%@01"), "!" + Missing("01"));
}

TEST(ExtFormatTest, RemoveAndRemoveAll) {
    CExtFormat f = Sample();
    f.Remove("07");
    EXPECT_EQ(FormatOrError(f, "%@07"), "!" + Missing("07"));
    EXPECT_EQ(f.Format("%@01"), "42");
    f.RemoveAll();
    EXPECT_EQ(FormatOrError(f, "%@01"), "!" + Missing("01"));
}

// A text value is taken only up to its first NUL, so "def" never appears.
TEST(ExtFormatTest, TextValuesStopAtANul) {
    CExtFormat f;
    f.SetString("01", std::string("abc\0def", 7));
    EXPECT_EQ(f.Format("[%@01]"), "[abc]");
}

// The first placeholder formats without error, yet nothing is written when a later one fails;
// output changes only on full success.
TEST(ExtFormatTest, FailedFormatLeavesTheOutputUnchanged) {
    CExtFormat f = Sample();
    std::string out = "before";
    EXPECT_THROW(f.FormatTo(out, "%@01 %@XX"), MsgError);
    EXPECT_EQ(out, "before");
    f.FormatTo(out, "%@01");
    EXPECT_EQ(out, "42");
}

// Local time in a zone with summer time, without depending on installed zone data.
class ExtFormatDateTest : public ::testing::Test {
protected:
    // Saves whether TZ was set and its value, so TearDown can restore it or unset it. tzset is
    // called after each change so the C library's local-time functions use the new rule.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    void TearDown() override {
        if (hadTz_) ::setenv("TZ", saved_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

    // tm_isdst = -1 lets mktime decide whether summer time applies, so callers pass plain
    // wall-clock fields.
    static time_t Local(int year, int month, int day, int hour, int minute, int second) {
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        return std::mktime(&t);
    }

    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(ExtFormatDateTest, DateAndTimeOrdinals) {
    CExtFormat f;
    time_t t = Local(2024, 3, 7, 9, 5, 3);
    f.SetDateTime(t);
    // 7 March 2024 is day 31 + 29 + 7 = 67 of a leap year, and precision 3 pads it to three digits
    // like a printf integer, giving "067".
    EXPECT_EQ(f.Format("%@10|%@11|%@12|%@13|%@14|%@15|%@16|%@td|%3.3@td"), "2024|24|03|07|09|05|03|67|067");
}

struct DayCase {
    int year, month, day, hour, minute;
    int dayOfYear;
};
void PrintTo(const DayCase& c, std::ostream* os) { *os << support_test::CaseName(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) + " " + std::to_string(c.hour) + ":" + std::to_string(c.minute)); }

class ExtFormatDayTest : public ExtFormatDateTest, public ::testing::WithParamInterface<DayCase> {};

TEST_P(ExtFormatDayTest, DayOfYearIsTheLocalCalendarDay) {
    const DayCase& c = GetParam();
    CExtFormat f;
    time_t t = Local(c.year, c.month, c.day, c.hour, c.minute, 0);
    f.SetDateTime(t);
    EXPECT_EQ(f.Format("%@td"), std::to_string(c.dayOfYear));
}

// Leap 2024 ends on day 366 and 2023 on day 365. 1 April 2024 is day 31 + 29 + 31 + 1 = 92, and
// 00:30 local falls on the previous UTC day, so the expected value shows the local day is used.
INSTANTIATE_TEST_SUITE_P(Days, ExtFormatDayTest,
                         ::testing::Values(DayCase{2023, 1, 1, 12, 0, 1}, DayCase{2024, 12, 31, 12, 0, 366},
                                           DayCase{2023, 12, 31, 12, 0, 365},
                                           // Summer time: the first hour after midnight is the new day.
                                           DayCase{2024, 4, 1, 0, 30, 92}, DayCase{2024, 7, 15, 0, 0, 197},
                                           DayCase{2024, 1, 1, 0, 0, 1}));

// SetDateTime takes the time by reference; with 60 it cuts 10:15:59 down to 10:15:00 in the
// caller's variable too, and with 0 it leaves the seconds.
TEST_F(ExtFormatDateTest, RoundingChangesTheCallersTime) {
    CExtFormat f;
    time_t t = Local(2024, 5, 20, 10, 15, 59);
    f.SetDateTime(t, 60);
    EXPECT_EQ(t, Local(2024, 5, 20, 10, 15, 0));
    EXPECT_EQ(f.Format("%@14:%@15:%@16"), "10:15:00");

    time_t untouched = Local(2024, 5, 20, 10, 15, 59);
    f.SetDateTime(untouched, 0);
    EXPECT_EQ(f.Format("%@16"), "59");
}

// Date is yymmdd and time hhmmss, each exactly six digits; rounding applies here too, so 235959
// with 60 shows 23:59:00, and 2024 being a leap year makes 31 December day 366.
TEST_F(ExtFormatDateTest, DateTimeTextIsSixDigitsEach) {
    CExtFormat f;
    f.SetDateTimeText("240101", "120000");
    EXPECT_EQ(f.Format("%@10-%@12-%@13 %@14:%@15:%@16 %@td"), "2024-01-01 12:00:00 1");
    f.SetDateTimeText("241231", "235959", 60);
    EXPECT_EQ(f.Format("%@13.%@12. %@14:%@15:%@16 %@td"), "31.12. 23:59:00 366");
    // Digits beyond a valid date roll over as the time conversion makes them.
    f.SetDateTimeText("240230", "000000");
    // 30 February 2024 rolls past the 29 days of that February to 1 March.
    EXPECT_EQ(f.Format("%@12-%@13"), "03-01");

    f.SetLong("01", 1);
    // Wrong length, a letter, a colon or empty texts each throw the single DateAndTime message.
    for (auto [date, time] : {std::pair{"24010", "120000"}, std::pair{"2401011", "120000"},
                              std::pair{"240101", "12000"}, std::pair{"24a101", "120000"},
                              std::pair{"240101", "12:000"}, std::pair{"", ""}}) {
        try {
            f.SetDateTimeText(date, time);
            ADD_FAILURE() << date << " " << time << " accepted";
        } catch (const MsgError& e) {
            EXPECT_EQ(e.Text(), kWrongDateTime);
        }
    }
    // A refused text leaves the values as they were.
    EXPECT_EQ(f.Format("%@10 %@01"), "2024 1");
}

TEST(ExtFormatFileTest, FileTemplatesReadInTextMode) {
    support_test::TempDir dir;
    std::string path = dir.File("receipt.rec");
    support_test::WriteFile(path, "Job %@07\r\nNo %5.5@01\r\nend\r");
    CExtFormat f = Sample();
    std::string out;
    f.FormatFile(out, path);
    // Each CR LF pair becomes LF, while the lone CR at the end is kept.
    EXPECT_EQ(out, "Job AB12\nNo 00042\nend\r");
}

TEST(ExtFormatFileTest, MissingFileIsReportedWithItsPath) {
    support_test::TempDir dir;
    std::string path = dir.File("none.rec");
    std::string out = "unchanged";
    try {
        Sample().FormatFile(out, path);
        ADD_FAILURE() << "no error";
    } catch (const MsgError& e) {
        // The message carries the path that failed, and out keeps its old text since nothing was
        // formatted.
        EXPECT_EQ(e.Text(), "f[ExtFormat] t[Could not open file] file[" + path + "]");
    }
    EXPECT_EQ(out, "unchanged");
}

TEST(ExtFormatFileTest, IniTemplateFallsBackToTheDefault) {
    // The test program's own INI file has no such key (and need not exist).
    std::string out;
    // With no such section or key, the default text given in the call is used as the template.
    Sample().FormatIniTemplate(out, "title %@07", "NoSuchSection", "NoSuchKey");
    EXPECT_EQ(out, "title AB12");
}

}  // namespace
