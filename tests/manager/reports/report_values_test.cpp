// What a report prints of its values: the number formats in the user's locale, the
// yes/no texts, the period texts, and the frequency limit as the header shows it.

#include <gtest/gtest.h>

#include <QLocale>
#include <optional>

#include "manager/reports/limit_values.h"
#include "manager/reports/run_parameters.h"
#include "manager/reports/value_format.h"
#include "manager/shell/data/data_error.h"

namespace {

using namespace manager::reports;

// Two locales whose decimal separators differ: a comma for Swedish, a point for American.
const QLocale kSwedish(QLocale::Swedish, QLocale::Sweden);
const QLocale kAmerican(QLocale::English, QLocale::UnitedStates);

// Builds a fixed-decimals format; every other field keeps CValueFormat's default.
CValueFormat Fixed(int decimals) {
    CValueFormat format;
    format.kind = CValueFormat::Kind::Fixed;
    format.decimals = decimals;
    return format;
}

TEST(ReportValuesTest, FormatsShowTheUsersSeparatorWithoutGrouping) {
    struct Case {
        std::optional<std::string> value;
        CValueFormat format;
        std::string swedish, american;
    };
    CValueFormat yesNo;
    yesNo.kind = CValueFormat::Kind::YesNo;
    yesNo.yes = "Depleted";
    yesNo.no = "Open";
    yesNo.empty = "Unknown";
    // Non-numeric text passes through unchanged, empty and NULL both print empty in a number
    // format, and yes/no takes any non-zero value as yes.
    const std::vector<Case> cases = {
        {"2.5", Fixed(2), "2,50", "2.50"},
        {"1234567.891", Fixed(2), "1234567,89", "1234567.89"},
        {"12.25", Fixed(1), "12,3", "12.3"},  // rounded as written, half away from zero
        {"2.345", Fixed(2), "2,35", "2.35"},
        {"9.995", Fixed(2), "10,00", "10.00"},
        {"-0.001", Fixed(2), "0,00", "0.00"},
        {"-2.5", Fixed(0), "-3", "-3"},
        {"17", Fixed(0), "17", "17"},
        {"12.5000000000001", Fixed(2), "12,50", "12.50"},
        {"n/a", Fixed(2), "n/a", "n/a"},
        {"", Fixed(2), "", ""},
        {std::nullopt, Fixed(2), "", ""},
        {"12.5", CValueFormat(), "12.5", "12.5"},  // general: as the database gives it
        {std::nullopt, CValueFormat(), "", ""},
        {"0", yesNo, "Open", "Open"},
        {"-1", yesNo, "Depleted", "Depleted"},
        {"1", yesNo, "Depleted", "Depleted"},
        {std::nullopt, yesNo, "Unknown", "Unknown"},
    };
    for (const Case& c : cases) {
        // Each case runs in both locales; the message prints "NULL" for a missing value, so a
        // failing NULL case can be told apart from an empty one.
        EXPECT_EQ(FormatFieldValue(c.format, c.value, kSwedish), c.swedish)
            << c.value.value_or("NULL");
        EXPECT_EQ(FormatFieldValue(c.format, c.value, kAmerican), c.american)
            << c.value.value_or("NULL");
    }
}

TEST(ReportValuesTest, APeriodBindsWholeDaysAndPrintsTheUsersForms) {
    const CPeriod swedish = MakePeriod(QDate(2024, 3, 1), QDate(2024, 3, 31), kSwedish);
    EXPECT_EQ(swedish.startValue, "2024-03-01 00:00:00");
    EXPECT_EQ(swedish.endValue, "2024-03-31 23:59:59");
    EXPECT_EQ(swedish.startText, "2024-03-01");
    EXPECT_EQ(swedish.endText, "2024-03-31 23:59:59");
    const CPeriod american = MakePeriod(QDate(2024, 3, 1), QDate(2024, 3, 31), kAmerican);
    EXPECT_EQ(american.startText, "3/1/24");
    EXPECT_EQ(american.endText, "3/31/24 11:59:59 PM");
}

TEST(ReportValuesTest, TheFrequencyLimitPrintsAsA16BitWholeNumber) {
    struct Case {
        const char* text;
        const QLocale& locale;
        int value;  // or the error number, negated
    };
    // A negative expectation is a negated error number: 6 for values outside the 16-bit range
    // (32768, 100000), 13 for text that is no number. Halves go to the even whole number: 12.5
    // gives 12, 13.5 gives 14.
    const std::vector<Case> cases = {
        {"12", kAmerican, 12},        {" 7 ", kAmerican, 7},   {"12.5", kAmerican, 12},
        {"13.5", kAmerican, 14},      {"12,5", kSwedish, 12},  {"32767", kSwedish, 32767},
        {"-32768", kSwedish, -32768}, {"32768", kSwedish, -6}, {"100000", kAmerican, -6},
        {"abc", kSwedish, -13},       {"", kSwedish, -13},
    };
    for (const Case& c : cases) {
        // A returned value is compared directly; a thrown CDataError has its number negated and
        // compared, so a case may expect either outcome.
        try {
            EXPECT_EQ(FrequencyLimitHeaderValue(c.text, c.locale), c.value) << c.text;
        } catch (const manager::CDataError& error) {
            EXPECT_EQ(-error.Number(), c.value) << c.text;
        }
    }
}

}  // namespace
