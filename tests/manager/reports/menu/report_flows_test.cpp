// The report commands' flows on scripted dialogs and a recording viewer: for each of the
// 42 commands the dialogs in order, the report, the values in the command's parameter
// order and the run's texts; Cancel at every position; trimming and wildcards; the limit
// conversions in two locales; failures in the error box.

#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>
#include <map>

#include "manager/reports/menu/report_command_table.h"
#include "manager/reports/menu/report_commands.h"
#include "manager/reports/report_files.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/manager_context.h"
#include "platform/ui/message_box.h"
#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tests/fixtures/test_files.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/menu/scripted_dialogs.h"

namespace {

using namespace reports_test;
using D = CInputDialog;

// Swedish writes a decimal comma and American a decimal point; the limit cases depend on this
// difference.
const QLocale kSwedish(QLocale::Swedish, QLocale::Sweden);
const QLocale kAmerican(QLocale::English, QLocale::UnitedStates);

// The commands as the Reports menu lists them: dialogs in the order shown, the data
// command, the values in its parameter order and the report. Values: "v" the picked
// text, "wo" and "grade" the two picks of the fluid-and-work-order command, "%" every
// key, "s" and "e" the period, "limit" the converted limit.
struct CExpected {
    // The menu item's object name, passed to Run.
    const char* item;
    // The dialogs in the order the command asks them. The first test queues its scripted answers
    // in this same order.
    std::vector<D> dialogs;
    const char* command;
    // Codes that the first test turns into expected values. They follow the data command's
    // parameter order, not the dialog order: the grade-and-work-order row asks Grade first but
    // expects s, e, wo, grade.
    std::vector<const char*> values;
    const char* report;
};

// A function-local static, built on the first call and shared afterwards. It holds one row per
// Reports command.
const std::vector<CExpected>& Expected() {
    // clang-format off
    static const std::vector<CExpected> expected = {
        {"mnuReportsSystemUserList", {}, "UsersByName", {}, "UsersRpt"},
        {"mnuReportsSystemJobList", {}, "Job", {}, "JobsRpt"},
        {"mnuReportsSystemSuppliers", {}, "GroupedBySupplierID", {}, "SuppliersRpt"},
        {"mnuReportsSystemPresetsByPresetCode", {}, "ByPresetCode", {}, "PresetsByPresetCode"},
        {"mnuReportsSystemStock", {}, "StockByTank", {}, "StockRpt"},
        {"mnuReportsSystemStockBySupplier", {}, "BySupplier", {}, "StockBySupplier"},
        {"mnuReportsSystemFillingHistoryByTank", {D::TankNo}, "TankInput", {"v"}, "HistoryByTank"},
        {"mnuReportsSystemHarbexTransByQAAddress", {}, "ByQAAdress", {}, "HarbexTranByQAAddress"},
        {"mnuReportsOilByJobSum", {D::WO}, "GroupedByJobInput", {"v"}, "OilByJobsSum"},
        {"mnuReportsOilByUserSum", {}, "GroupedByUsers", {}, "OilByUsersSum"},
        {"mnuReportsOilByGradeSum", {}, "OilByGradesSum", {}, "OilByGradesSum"},
        {"mnuReportsOilByReelSum", {}, "OilByReelSum", {}, "OilByReelsSum"},
        {"mnuReportsOilBySphereSum", {}, "OilBySpheresSum", {}, "OilBySpheresSum"},
        {"mnuReportsOilByJob", {D::WO}, "JobInputs", {"v"}, "OilByJobs"},
        {"mnuReportsOilByReel", {D::ReelNo}, "ReelInputs", {"v"}, "OilByReel"},
        {"mnuReportsOilBySphere", {D::SphereNo}, "SphereInputs", {"v"}, "OilBySphere"},
        {"mnuReportsOilByJobPsum", {D::TimePeriod}, "GroupedByJobs", {"%", "s", "e"},
         "OilByJobsPeriodicSum"},
        {"mnuReportsOilByUserPsum", {D::TimePeriod}, "GroupedByUser", {"%", "s", "e"},
         "OilByUsersPeriodicSum"},
        {"mnuReportsOilByGradePsum", {D::TimePeriod}, "OilByGradesPeriodicSum", {"%", "s", "e"},
         "OilByGradesPeriodicSum"},
        {"mnuReportsOilByReelPsum", {D::TimePeriod}, "GroupedByReel", {"%", "s", "e"},
         "OilByReelsPeriodicSum"},
        {"mnuReportsOilBySpherePsum", {D::TimePeriod}, "GroupedBySphere", {"%", "s", "e"},
         "OilBySpheresPeriodicSum"},
        {"mnuReportsOilByJobP", {D::TimePeriod}, "ByJobs", {"%", "s", "e"}, "OilByJobsPeriodic"},
        {"mnuReportsOilByUserP", {D::TimePeriod}, "ByUsers", {"%", "s", "e"},
         "OilByUsersPeriodic"},
        {"mnuReportsOilByGradeP", {D::TimePeriod}, "ByGrades", {"%", "s", "e"},
         "OilByGradesPeriodic"},
        {"mnuReportsOilByTransactionP", {D::TimePeriod}, "OilByTransactionPeriodic", {"s", "e"},
         "OilByTransactionPeriodic"},
        {"mnuReportsOilByReelP", {D::TimePeriod}, "ByReel", {"%", "s", "e"}, "OilByReelsPeriodic"},
        {"mnuReportsOilBySphereP", {D::TimePeriod}, "BySphere", {"%", "s", "e"},
         "OilBySpheresPeriodic"},
        {"mnuReportsOilByStopCodeP", {D::TimePeriod}, "ByStopCode", {"%", "s", "e"},
         "OilByStopCodePeriodic"},
        {"mnuReportsOilByJobCombSum", {D::WO, D::TimePeriod}, "GroupedByJobs", {"v", "s", "e"},
         "OilByJobsPeriodicSum"},
        {"mnuReportsOilByUserCombSum", {D::User, D::TimePeriod}, "GroupedByUser",
         {"v", "s", "e"}, "OilByUsersPeriodicSum"},
        {"mnuReportsOilByGradeCombSum", {D::Grade, D::TimePeriod}, "OilByGradesPeriodicSum",
         {"v", "s", "e"}, "OilByGradesPeriodicSum"},
        {"mnuReportsOilByReelCombSum", {D::ReelNo, D::TimePeriod}, "GroupedByReel",
         {"v", "s", "e"}, "OilByReelsPeriodicSum"},
        {"mnuReportsOilByJobsAndGradeCombSum", {D::Grade, D::WO, D::TimePeriod},
         "GroupedByGradesJob", {"s", "e", "wo", "grade"}, "OilByJobsAndGradesPeriodicSum"},
        {"mnuReportsOilBySphereCombSum", {D::SphereNo, D::TimePeriod}, "GroupedBySphere",
         {"v", "s", "e"}, "OilBySpheresPeriodicSum"},
        {"mnuReportsFillingLimitCombSum", {D::VolLimit, D::TimePeriod}, "ByJob",
         {"s", "e", "limit"}, "OilByJobsVolLimitPeriodicSum"},
        {"mnuReportsFrequencyOverLimit", {D::FreqLimit, D::TimePeriod}, "FreqJob",
         {"s", "e", "limit"}, "OilByJobsFreqLimitPeriodicSum"},
        {"mnuReportsOilByJobComb", {D::WO, D::TimePeriod}, "ByJobs", {"v", "s", "e"},
         "OilByJobsPeriodic"},
        {"mnuReportsOilByUserComb", {D::User, D::TimePeriod}, "ByUsers", {"v", "s", "e"},
         "OilByUsersPeriodic"},
        {"mnuReportsOilByGradeComb", {D::Grade, D::TimePeriod}, "ByGrades", {"v", "s", "e"},
         "OilByGradesPeriodic"},
        {"mnuReportsOilByReelComb", {D::ReelNo, D::TimePeriod}, "ByReel", {"v", "s", "e"},
         "OilByReelsPeriodic"},
        {"mnuReportsOilBySphereComb", {D::SphereNo, D::TimePeriod}, "BySphere", {"v", "s", "e"},
         "OilBySpheresPeriodic"},
        {"mnuReportsFillingLimitComb", {D::VolLimit, D::TimePeriod},
         "VolumeWarningPeriodic_Grouping", {"s", "e", "limit"}, "OilByJobsVolLimitPeriodic"},
    };
    // clang-format on
    return expected;
}

// A typed pick: blanks at both ends, inner blanks and the two wildcards.
std::string Typed(D dialog) {
    // For a dialog named N this gives "  N 5_% ": two leading blanks, an inner blank and one
    // trailing blank.
    return std::string("  ") + DesignOf(dialog).name + " 5_% ";
}
std::string Passed(D dialog) {
    // The value expected after trimming. Only the outer blanks go, so N gives "N 5_%", with the
    // inner blank and both wildcards unchanged.
    return std::string(DesignOf(dialog).name) + " 5_%";
}

class ReportFlowsTest : public ::testing::Test {
protected:
    void SetUp() override { manager_test::EnsureApplication(); }

    // A period whose texts came with blanks around them.
    static CPeriod PaddedPeriod() {
        // Every text has blanks at one or both ends. The trimmed first two are expected as the
        // start and end values. The trimmed last two are expected as the run's start and end
        // header texts.
        return {" 2024-03-01 00:00:00 ", "2024-03-31 23:59:59  ", " 2024-03-01",
                "31.03.2024 23:59:59 "};
    }
    // A new runner is built on each call. The fixture's dialogs, viewer and box recorder outlive
    // it, so tests reset them between runs.
    void Run(const std::string& item, const QLocale& locale = kSwedish) {
        manager::reports::CReportCommands commands(context_, dialogs_, viewer_, locale);
        commands.Run(item);
    }

    manager_test::CManagerFixture folder_;
    // Initialised from folder_, which must come first because members are constructed in
    // declaration order.
    manager::CManagerContext context_ = folder_.Context();
    CScriptedDialogs dialogs_;
    CRecordingViewer viewer_;
    // Records message boxes so tests can count and read them.
    platform::MessageBoxRecorder boxes_;
};

TEST_F(ReportFlowsTest, EachCommandAsksItsDialogsInOrderAndShowsItsReportWithItsValues) {
    const CReportFiles& files = CReportFiles::BuiltIn();
    // Pins the count at 42, so a dropped row fails here instead of passing unnoticed.
    ASSERT_EQ(Expected().size(), 42u);
    for (const CExpected& row : Expected()) {
        SCOPED_TRACE(row.item);
        // Dialogs and viewer are shared by every row of the loop, so both are reset before each
        // row.
        dialogs_ = {};
        viewer_.shown.clear();
        for (D dialog : row.dialogs) {
            CDialogAnswer answer;
            if (dialog == D::TimePeriod) {
                answer.period = PaddedPeriod();
            } else if (dialog == D::VolLimit || dialog == D::FreqLimit) {
                // A leading blank and a decimal comma. Under kSwedish this gives 12.5 for the
                // volume and 12 for the frequency.
                answer.text = " 12,5";
            } else {
                answer.text = Typed(dialog);
            }
            dialogs_.AnswerNext(dialog, answer);
        }
        Run(row.item);

        EXPECT_EQ(dialogs_.asked, row.dialogs);
        ASSERT_EQ(viewer_.shown.size(), 1u);
        const auto& [report, run] = viewer_.shown[0];
        EXPECT_EQ(report, row.report);
        // The command is checked only when the layout loads; the table test names any missing
        // layout.
        if (const CReportLayout* layout = files.FindLayout(row.report)) {
            EXPECT_EQ(layout->command, row.command);
        }

        // Only the frequency row begins with FreqLimit. Its limit is a 32-bit whole number, so
        // 12.5 becomes 12 by rounding half to even, while the volume limit stays 12.5.
        const bool freq = !row.dialogs.empty() && row.dialogs[0] == D::FreqLimit;
        std::vector<CParameterValue> values;
        for (const std::string value : row.values) {
            // "v" stands for the first dialog's pick, with the outer blanks trimmed and the
            // wildcards kept.
            if (value == "v") values.emplace_back(Passed(row.dialogs[0]));
            if (value == "wo") values.emplace_back(Passed(D::WO));
            if (value == "grade") values.emplace_back(Passed(D::Grade));
            // "%" is the text key passed by period-only commands that have one.
            if (value == "%") values.emplace_back(std::string("%"));
            if (value == "s") values.emplace_back(std::string("2024-03-01 00:00:00"));
            if (value == "e") values.emplace_back(std::string("2024-03-31 23:59:59"));
            if (value == "limit") {
                values.push_back(freq ? CParameterValue(int32_t{12}) : CParameterValue(12.5));
            }
        }
        EXPECT_EQ(run.values, values);
        // Header texts are expected only when the period dialog comes last. They come from
        // PaddedPeriod's third and fourth texts, trimmed.
        const bool period = !row.dialogs.empty() && row.dialogs.back() == D::TimePeriod;
        EXPECT_EQ(run.startText, period ? "2024-03-01" : "");
        EXPECT_EQ(run.endText, period ? "31.03.2024 23:59:59" : "");
        // The limit as typed, for the header.
        EXPECT_EQ(run.limitText,
                  row.values.size() == 3 && row.values[2] == std::string("limit") ? " 12,5" : "");
    }
    // All 42 runs together must raise no error box.
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ReportFlowsTest, CancelAtAnyDialogEndsTheCommandWithNothingRunOrReported) {
    for (const CReportCommandRow& row : ReportCommandTable()) {
        // Tries a cancel at each position; a command with no dialogs gets no iteration.
        for (size_t cancelled = 0; cancelled < row.dialogs.size(); ++cancelled) {
            SCOPED_TRACE(std::string(row.menuItem) + " cancelled at " + std::to_string(cancelled));
            dialogs_ = {};
            dialogs_.CancelNext(row.dialogs[cancelled]);
            Run(row.menuItem);
            // The asked list must stop at the cancelled dialog, so no dialog after it ever opens.
            EXPECT_EQ(dialogs_.asked,
                      std::vector<D>(row.dialogs.begin(), row.dialogs.begin() + cancelled + 1));
        }
    }
    // Checked once after every loop: no cancel at any position showed a report or a box.
    EXPECT_TRUE(viewer_.shown.empty());
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ReportFlowsTest, ACancelledPeriodDropsThePickedValueAndTheNextRunAsksAgain) {
    // Only the text is answered here; the period part is left empty.
    dialogs_.AnswerNext(D::User, {"1001", {}});
    dialogs_.CancelNext(D::TimePeriod);
    Run("mnuReportsOilByUserCombSum");
    EXPECT_TRUE(viewer_.shown.empty());

    dialogs_.AnswerNext(D::User, {"1002", {}});
    Run("mnuReportsOilByUserCombSum");
    // The second run asks User again instead of reusing "1001" from the cancelled run.
    EXPECT_EQ(dialogs_.asked, (std::vector<D>{D::User, D::TimePeriod, D::User, D::TimePeriod}));
    ASSERT_EQ(viewer_.shown.size(), 1u);
    // The passed value is the second run's pick, "1002".
    EXPECT_EQ(std::get<std::string>(viewer_.shown[0].second.values[0]), "1002");
}

// The limit converted as typed (not trimmed) by the user's locale, else as written in
// C; a volume to single precision, a frequency to a 32-bit whole number, half to even.
TEST_F(ReportFlowsTest, ALimitIsConvertedByTheLocaleOrEndsInTheErrorBox) {
    struct Case {
        const QLocale& locale;
        const char* typed;
        std::variant<double, long> volume;  // the value, or the error number
        std::variant<int32_t, long> frequency;
    };
    // 99999999999 held in single precision. The volume expects this float widened to double, not
    // the exact typed integer.
    const float kHuge = 99999999999.0f;
    // Traces: "3,5" gives frequency 4 and "2,5" gives 2, both half to even. "12.5" still parses
    // under Swedish, by the C fallback. "12,5" fails under American (13). "2147483648" fits a
    // volume but overflows the frequency (6). "1e39" overflows single precision (6).
    const std::vector<Case> cases = {
        {kSwedish, "12,5", 12.5, int32_t{12}},
        {kSwedish, "12.5", 12.5, int32_t{12}},
        {kSwedish, "abc", 13L, 13L},
        {kSwedish, " 7 ", 7.0, int32_t{7}},
        {kSwedish, "99999999999", double{kHuge}, 6L},
        {kSwedish, "2,5", 2.5, int32_t{2}},
        {kSwedish, "3,5", 3.5, int32_t{4}},
        {kSwedish, "-2147483648", -2147483648.0, int32_t{INT32_MIN}},
        {kSwedish, "2147483648", 2147483648.0, 6L},
        {kSwedish, "12,3", double{12.3f}, int32_t{12}},
        {kSwedish, "1e39", 6L, 6L},
        {kAmerican, "12,5", 13L, 13L},
        {kAmerican, "12.5", 12.5, int32_t{12}},
        {kAmerican, "abc", 13L, 13L},
        {kAmerican, " 7 ", 7.0, int32_t{7}},
        {kAmerican, "99999999999", double{kHuge}, 6L},
        {kAmerican, "2.5", 2.5, int32_t{2}},
        {kAmerican, "3.5", 3.5, int32_t{4}},
        {kAmerican, "1,234.5", 1234.5, int32_t{1234}},
    };
    for (const Case& c : cases) {
        for (const char* item : {"mnuReportsFillingLimitCombSum", "mnuReportsFrequencyOverLimit"}) {
            SCOPED_TRACE(c.locale.name().toStdString() + " '" + c.typed + "' " + item);
            const bool volume = item == std::string("mnuReportsFillingLimitCombSum");
            dialogs_ = {};
            // The text the scripted limit dialog returns, used as typed with no trimming.
            dialogs_.limit = c.typed;
            viewer_.shown.clear();
            boxes_.Clear();
            Run(item, c.locale);
            // The limit is converted once both dialogs are answered.
            EXPECT_EQ(dialogs_.asked.size(), 2u);
            // A long in the variant means this item is expected to fail with that number.
            const long* error =
                volume ? std::get_if<long>(&c.volume) : std::get_if<long>(&c.frequency);
            if (error) {
                EXPECT_TRUE(viewer_.shown.empty());
                ASSERT_EQ(boxes_.Count(), 1u);
                // The box text is number, source and description joined by CRLF.
                EXPECT_EQ(boxes_.Boxes()[0].text, std::to_string(*error) + "\r\nHubroManager\r\n" +
                                                      (*error == 6 ? "Overflow" : "Type mismatch"));
                EXPECT_EQ(boxes_.Boxes()[0].caption, "Hubro Manager");
            } else {
                EXPECT_EQ(boxes_.Count(), 0u);
                ASSERT_EQ(viewer_.shown.size(), 1u);
                const CParameterValue expected =
                    volume ? CParameterValue(std::get<double>(c.volume))
                           : CParameterValue(std::get<int32_t>(c.frequency));
                EXPECT_EQ(viewer_.shown[0].second.values.back(), expected);
                // The header keeps the limit untrimmed, so " 7 " stays " 7 ".
                EXPECT_EQ(viewer_.shown[0].second.limitText, c.typed);
            }
        }
    }
}

TEST_F(ReportFlowsTest, AFailingDialogLoadShowsOneErrorBoxAndNothingRuns) {
    // Throws when the work-order pick list is asked, standing in for a failed load.
    dialogs_.onAsk = [](D dialog) {
        if (dialog == D::WO)
            throw manager::CDataError({-2147467259, "ODBC", "unable to open database file"});
    };
    Run("mnuReportsOilByJobCombSum");
    // Only WO is asked; the period dialog after it never opens.
    EXPECT_EQ(dialogs_.asked, std::vector<D>{D::WO});
    EXPECT_TRUE(viewer_.shown.empty());
    // The box shows the error's three fields joined by CRLF.
    EXPECT_EQ(boxes_.Texts(),
              std::vector<std::string>{"-2147467259\r\nODBC\r\nunable to open database file"});
}

// A report the viewer refuses (a value that does not fit its parameter) is reported the
// same way, and the next command runs.
TEST_F(ReportFlowsTest, AReportTheViewerRefusesEndsInTheErrorBox) {
    class CRefusingViewer final : public IReportViewer {
    public:
        // Every show throws, so each run that reaches the viewer fails.
        void ShowReport(const std::string&, const CRunParameters&) override {
            throw manager::CDataError({-2147217913, "HubroManager", "the text is too long"});
        }
    } refusing;
    manager::reports::CReportCommands commands(context_, dialogs_, refusing, kSwedish);
    commands.Run("mnuReportsOilByReel");
    // A second run on the same runner after the first one's failure.
    commands.Run("mnuReportsSystemStock");
    // One box per refused run, and the first refusal does not stop the second command.
    EXPECT_EQ(boxes_.Count(), 2u);
}

TEST_F(ReportFlowsTest, EveryCommandMakesTheStartFolderCurrentFirst) {
    // Moves away from the start folder, so the run must change back itself.
    ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
    Run("mnuReportsSystemStock");
    // Both sides are resolved paths, so different spellings of one folder still match.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(folder_.StartFolder()));

    // A start folder that is gone ends the command before any dialog.
    std::filesystem::remove_all(folder_.StartFolder());
    viewer_.shown.clear();
    Run("mnuReportsOilByJobCombSum");
    EXPECT_TRUE(dialogs_.asked.empty());
    EXPECT_TRUE(viewer_.shown.empty());
    ASSERT_EQ(boxes_.Count(), 1u);
    // rfind at position 0 equal to 0 checks only that the text begins with this prefix.
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("76\r\nHubroManager\r\nPath not found", 0), 0u);
    // Moves to a folder that still exists, since the start folder has just been removed.
    ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
}

TEST_F(ReportFlowsTest, AnUnknownNameIsLoggedAndDoesNothing) {
    support_test::TempDir logs;
    // Log state is reset before and after, so this test's log file does not carry into other
    // tests.
    support::testing::ResetLogState();
    support::SetLogParams(logs.File("manager.log"), 50, "");
    Run("mnuReportsNoSuchReport");
    support::testing::ResetLogState();
    EXPECT_TRUE(dialogs_.asked.empty());
    EXPECT_TRUE(viewer_.shown.empty());
    EXPECT_EQ(boxes_.Count(), 0u);
    // The unknown name is written to the log and nowhere else: no dialog, report or box.
    EXPECT_NE(support_test::ReadFile(logs.File("manager.log"))
                  .find("Reports menu: there is no report command mnuReportsNoSuchReport"),
              std::string::npos);
}

}  // namespace
