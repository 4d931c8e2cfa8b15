// Work orders: the split of the job text, the patterns of JobNumber rows, the
// two checks and the drivers asked when the database does not know a job.

#include "services/database/validation/job_validation.h"

#include <gtest/gtest.h>

#include <optional>

#include "validation_fixture.h"

namespace {

using hubro_test::ValidationTest;

TEST(JobPatternTest, WildcardsMatchOneAsciiCharacterOfTheirClass) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"WO####", "WO0001", true},
        {"WO####", "WO9999", true},
        {"WO####", "WO123", false},
        {"WO####", "WO12345", false},
        {"WO####", "WO12a4", false},
        {"?", "a", true},
        {"?", "7", true},
        {"?", "-", false},
        {"?", "", false},
        {"@@", "Ab", true},
        {"@@", "A1", false},
        {"wo1", "WO1", false},
        {"WO-1", "WO-1", true},
        {"#", "\xC3", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hubro::MatchJobPattern(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
    }
}

TEST(JobSplitTest, SplitTextRules) {
    struct Case {
        const char* job;
        const char* split;
        const char* workOrder;
        const char* line;
        bool notFound;
        const char* validationWorkOrder;
        const char* validationLine;
    } cases[] = {
        {"WO1-2", "", "WO1-2", "NA", false, "WO1-2", "NA"},
        {"WO1-2", "-", "WO1", "2", false, "WO1", "2"},
        {"WO1-2-3", "-", "WO1", "2-3", false, "WO1", "2-3"},
        {"WO1", "-", "", "WO1", true, "WO1", "Splitchar missing"},
        {"-2", "-", "", "2", true, "-2", "Splitchar missing"},
        {"WO1-", "-", "WO1", "", false, "WO1", ""},
        // A longer split text still starts the line one character after its start.
        {"WO1ab2", "ab", "WO1", "b2", false, "WO1", "b2"},
    };
    for (const Case& c : cases) {
        hubro::JobSplit raw = hubro::SplitJob(c.job, c.split);
        EXPECT_EQ(raw.workOrder, c.workOrder) << c.job;
        EXPECT_EQ(raw.line, c.line) << c.job;
        EXPECT_EQ(raw.notFound, c.notFound) << c.job;
        hubro::JobSplit v = hubro::SplitJobForValidation(c.job, c.split);
        EXPECT_EQ(v.workOrder, c.validationWorkOrder) << c.job;
        EXPECT_EQ(v.line, c.validationLine) << c.job;
    }
}

class JobValidationTest : public ValidationTest {
protected:
    void SetUp() override {
        AddJob("WO####", "?", "OIL", 0);
        AddJob("WO-CLOSED", "1", "OIL", -1);
        AddJob("WO1", "2", "OIL", 0);
    }
};

TEST_P(JobValidationTest, IsJobValidBySplitSettings) {
    struct Case {
        const char* split;
        const char* enforce;
        const char* checkDepleted;
        const char* job;
        uint32_t expected;
        bool driversAsked;
    } cases[] = {
        // No split text: the whole job against JobNo, patterns, no status filter.
        {"", "1", "0", "WO0001", 1, false},
        {"", "1", "0", "WO123", 0, true},
        {"", "1", "1", "WO-CLOSED", 1, false},
        {"", "1", "0", "x' OR 'a'='a", 0, true},
        // With a split text: work order and line both against the patterns.
        {"-", "1", "0", "WO1234-A", 1, false},
        {"-", "1", "0", "WO1234-AB", 0, true},
        {"-", "1", "0", "WO1-2", 1, false},
        {"-", "1", "0", "WO-CLOSED-1", 0, true},  // work order "WO", line "CLOSED-1"
        {"/", "1", "0", "WO-CLOSED/1", 1, false},
        {"/", "1", "1", "WO-CLOSED/1", 0, true},    // closed lines do not count
        {"/", "1", "yes", "WO-CLOSED/1", 0, true},  // anything but "0" filters
        // Split text missing: enforced refuses without a query; not enforced
        // looks the whole job text up as a work order.
        {"/", "1", "0", "WO1", 0, true},
        {"/", "0", "0", "WO1", 1, false},
    };
    for (const Case& c : cases) {
        settings_.splitChar = c.split;
        settings_.enforceSplitChar = c.enforce;
        settings_.checkDepleted = c.checkDepleted;
        askedDrivers_.clear();
        EXPECT_EQ(hubro::IsJobValid(Context(), c.job), c.expected) << c.job << " split " << c.split;
        EXPECT_EQ(!askedDrivers_.empty(), c.driversAsked) << c.job;
        if (!askedDrivers_.empty()) {
            EXPECT_EQ(askedDrivers_.front(), c.job);
        }
    }
    EXPECT_TRUE(Logged("*-HubroS-IJV: Input [WO1] -> Splitchar[/] -> NOT_FOUND"));
    EXPECT_TRUE(
        Logged(".-HubroS-IJV : Work order[WO1] LineNo[Splitchar missing] "
               "SplitCharEnforced[1] -> NOT_VALID "));
    EXPECT_TRUE(
        Logged("v-HubroS-IJV: Work order[WO1] Line number[Splitchar missing] "
               "SplitCharEnforced[0]-> source[HUBRO] record[WO1] -> VALID "));
    EXPECT_TRUE(
        Logged("v-HubroS-IJV: Work order[WO1234] Line number[A] -> source[HUBRO] "
               "record[?] -> VALID"));
    EXPECT_TRUE(Logged(".-HubroS-IJV: Work order[WO123] -> NOTVALID"));
    EXPECT_TRUE(Logged(".-HubroS-IJV: Work order[WO1234] Line number[AB] -> NOTVALID"));
}

TEST_P(JobValidationTest, DriverAcceptsWhatTheDatabaseDoesNotKnow) {
    driverAnswer_ = "Dealer ULX";
    EXPECT_EQ(hubro::IsJobValid(Context(), "DEALER-7"), 1u);
    EXPECT_TRUE(Logged("v-HubroS-IJV: Work order[DEALER-7] -> VALID source[Dealer ULX]"));

    // A database that fails still leaves the question to the drivers.
    hubro::CValidationContext noDatabase = Context();
    noDatabase.connectionText = "DSN=NoSuchSourceAnywhere";
    EXPECT_EQ(hubro::IsJobValid(noDatabase, "WO0001"), 1u);
    EXPECT_TRUE(Logged("*-HubroS-IJV: JobNo Connect DB -> e[CDBException]"));
    settings_.validationType = "2";
    EXPECT_EQ(hubro::IsJobValid2(noDatabase, "1", "WO0001"), 1u);
    EXPECT_TRUE(
        Logged("*-HubroS: IsJobValid2 Open DB -> e[CDBException] DSN[DSN=NoSuchSourceAnywhere]"));
    EXPECT_TRUE(Logged("v-HubroS-IJV2: Work order[WO0001] -> source[Dealer ULX] -> VALID"));
}

// Inside a transaction record a refusal loses the dispense's row, so the check
// answers three ways there: a failure of the database itself, with no driver
// accepting, is Failed (the record waits in the spool); a failure about the
// data refuses as always, so that no record waits for ever. The module's own
// work-order request answers 0 for any failure.
TEST_P(JobValidationTest, InsideARecordADatabaseFailureIsNoRefusal) {
    using Verdict = hubro::CJobCheck::Verdict;
    const struct {
        const char* name;
        const char* job;
        const char* database;  // "ok", "unreachable", "no JobNumber table"
        std::optional<std::string> driver;
        Verdict verdict;
        uint32_t moduleAnswer;
    } cases[] = {
        {"a work-order row", "WO0001", "ok", std::nullopt, Verdict::Valid, 1},
        {"no row", "WO123", "ok", std::nullopt, Verdict::NotValid, 0},
        {"no row, a driver accepts", "WO123", "ok", "Dealer ULX", Verdict::Valid, 1},
        {"database unreachable", "WO0001", "unreachable", std::nullopt, Verdict::Failed, 0},
        {"database unreachable, a driver accepts", "WO0001", "unreachable", "Dealer ULX",
         Verdict::Valid, 1},
        {"a failure about the data", "WO0001", "no JobNumber table", std::nullopt,
         Verdict::NotValid, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hubro::CValidationContext context = Context();
        if (std::string(c.database) == "unreachable") context.connectionText = "DSN=NoSuchSourceAnywhere";
        if (std::string(c.database) == "no JobNumber table") Sql("ALTER TABLE JobNumber RENAME TO JobNumberGone");
        driverAnswer_ = c.driver;
        const hubro::CJobCheck check = hubro::CheckJobInRecord(context, c.job);
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.failure.has_value(), c.verdict == Verdict::Failed);
        EXPECT_EQ(hubro::IsJobValid(context, c.job), c.moduleAnswer);
        if (std::string(c.database) == "no JobNumber table") Sql("ALTER TABLE JobNumberGone RENAME TO JobNumber");
    }
    EXPECT_TRUE(Logged("*-HubroS-IJV: Work order[WO0001] -> database failed -> NOT_DECIDED"));
}

TEST_P(JobValidationTest, IsJobValid2ModelOneIsIsJobValid) {
    settings_.validationType = "1";
    EXPECT_EQ(hubro::IsJobValid2(Context(), "99", "WO0001"), 1u);
    EXPECT_EQ(hubro::IsJobValid2(Context(), "99", "WO123"), 0u);
}

TEST_P(JobValidationTest, IsJobValid2ModelTwo) {
    AddTank("1", "000", 100, 0, "", "", "OIL");
    AddTank("2", "000", 100, 0, "", "", "ATF");
    AddJob("WO2", "1", "OIL", -1);  // all lines closed
    settings_.validationType = "2";
    struct Case {
        const char* split;
        const char* enforce;
        const char* checkDepleted;
        const char* checkPartNo;
        const char* tank;
        const char* job;
        uint32_t expected;
    } cases[] = {
        // Exact work orders here, no patterns.
        {"", "1", "0", "0", "1", "WO1", 1},
        {"", "1", "0", "0", "1", "WO0001", 0},
        {"", "1", "0", "0", "1", "WO2", 1},
        {"", "1", "1", "0", "1", "WO2", 0},    // depleted
        {"", "1", "yes", "0", "1", "WO2", 1},  // only "1" filters here
        {"", "1", "1", "0", "2", "WO1", 0},    // ATF is not on WO1
        {"-", "1", "1", "0", "1", "WO1-2", 1},
        {"-", "1", "1", "0", "1", "WO1-3", 0},
        // The tank's part number must be on the work order.
        {"", "1", "0", "1", "1", "WO1", 1},
        {"", "1", "0", "1", "2", "WO1", 0},
        {"-", "1", "0", "1", "1", "WO1-2", 1},
        {"-", "1", "0", "1", "1", "WO1-9", 0},
        {"-", "0", "0", "1", "1", "WO1", 1},  // split missing: any line
        // Split missing, not enforced, no part check: looks for line "Splitchar missing".
        {"-", "0", "0", "0", "1", "WO1", 0},
        {"-", "1", "0", "0", "1", "WO1", 0},
        // An unknown tank fails the part-number query.
        {"", "1", "0", "0", "7", "WO1", 0},
        {"", "1", "0", "0", "x' OR 'a'='a", "WO1", 0},
    };
    for (const Case& c : cases) {
        settings_.splitChar = c.split;
        settings_.enforceSplitChar = c.enforce;
        settings_.checkDepleted = c.checkDepleted;
        settings_.checkPartNo = c.checkPartNo;
        EXPECT_EQ(hubro::IsJobValid2(Context(), c.tank, c.job), c.expected)
            << c.job << " tank " << c.tank << " split " << c.split << " depleted "
            << c.checkDepleted << " part " << c.checkPartNo;
    }
    EXPECT_TRUE(
        Logged("v-HubroS-IFOW: Part number[OIL] on Work order[WO1] Line number[2] -> "
               "source[HUBRO] -> VALID"));
    EXPECT_TRUE(
        Logged(".-HubroS-IJV2: Work order[WO1] Reel on Tank[2] -> source[HUBRO] -> NOTVALID "));
    EXPECT_TRUE(Logged("*-HubroS-IJV2: Input [WO1] -> Splitchar[-] -> NOTFOUND"));
    EXPECT_TRUE(
        Logged("*-HubroS-IFOW: Tank number[1] on Work order[WO1] Line number[9] -> "
               "e[CDBException]"));
    EXPECT_TRUE(Logged("*-HubroS-IJV2: Source[HUBRO] -> e[CDBException]"));
    EXPECT_TRUE(Logged(".-HubroS-IJV2: Work order[WO2] TankNo[1] -> source[HUBRO] -> NOTVALID "));
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, JobValidationTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
