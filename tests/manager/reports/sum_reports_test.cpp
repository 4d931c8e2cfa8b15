// The sum, combined and limit reports set up and laid out on the report database: the
// window captions that come from another id than the title, the limit line as the
// header prints it, and a frequency limit the header cannot hold.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>

#include "manager/reports/report_setup.h"
#include "platform/ui/message_box.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;

const std::string kMayStart = "2024-05-01 00:00:00";
const std::string kMayEnd = "2024-05-31 23:59:59";

class SumReportsTest : public ::testing::Test {
protected:
    void SetUp() override { manager_test::EnsureApplication(); }

    CReportJob Job(const std::string& report, std::vector<CParameterValue> values,
                   const std::string& limit = {}) {
        CReportJob job = MakeJob(report, std::move(values));
        const CPeriod period = MakePeriod(QDate(2024, 5, 1), QDate(2024, 5, 31), job.locale);
        job.run.startText = period.startText;
        job.run.endText = period.endText;
        job.run.limitText = limit;
        job.setup = RunReportSetup(job.layout, folder_.Context(), job.run, job.locale);
        return job;
    }
    static std::vector<std::string> Texts(const CReportJob& job) {
        const auto report = RunLayoutPass(job, std::stop_token());
        EXPECT_EQ(report->PageCount(), 1);
        return PageTexts(*report, 0);
    }
    static bool Has(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    manager_test::CManagerFixture folder_;
    platform::MessageBoxRecorder boxes_;
};

// Two reports take their window caption from another id than their printed title.
TEST_F(SumReportsTest, WindowCaptionsFromAnotherIdThanTheTitle) {
    struct Case {
        const char* report;
        const char* caption;
        const char* title;
    };
    for (const Case& c :
         {Case{"OilByJobsSum", "Oil usage by job number(s)", "Oil usage by work order (sum)"},
          Case{"OilByJobsAndGradesPeriodicSum", "Periodic oil usage by Jobs",
               "Periodic oil usage by Grade(s) and Job(s)"}}) {
        const CReportSetup setup = RunReportSetup(Files().Layout(c.report), folder_.Context(), {});
        EXPECT_EQ(setup.caption, c.caption) << c.report;
        EXPECT_EQ(setup.labelTexts.at("Label6"), c.title) << c.report;
    }
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// The volume limit prints as typed, the frequency limit as the 16-bit whole number the
// typed text rounds to (half to even).
TEST_F(SumReportsTest, TheLimitLinePrintsTheLimit) {
    struct Case {
        const char* report;
        std::vector<CParameterValue> values;
        const char* typed;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {"OilByJobsVolLimitPeriodic", {kMayStart, kMayEnd, 12.5}, "12,5", "12,5"},
        {"OilByJobsVolLimitPeriodicSum", {kMayStart, kMayEnd, 12.0}, "12,000", "12,000"},
        {"OilByJobsFreqLimitPeriodicSum", {kMayStart, kMayEnd, int32_t{2}}, "2,5", "2"},
        {"OilByJobsFreqLimitPeriodicSum", {kMayStart, kMayEnd, int32_t{4}}, "3,5", "4"},
    };
    for (const Case& c : cases) {
        const CReportJob job = Job(c.report, c.values, c.typed);
        EXPECT_EQ(job.setup.labelTexts.at("Label15"), c.printed) << c.report << " " << c.typed;
        const std::vector<std::string> texts = Texts(job);
        EXPECT_TRUE(Has(texts, c.printed)) << c.report << " " << c.typed;
        EXPECT_TRUE(Has(texts, "2024-05-31 23:59:59")) << c.report;
    }
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// A frequency limit outside -32768..32767 fails the step that prints it: one box, the
// group captions, the "Page" caption and the foot logo keep their design, while the
// command, which takes the 32-bit value, selects the rows.
TEST_F(SumReportsTest, AFrequencyLimitTheHeaderCannotHoldLeavesTheRestInItsDesign) {
    ASSERT_TRUE(QImage(40, 5, QImage::Format_RGB32)
                    .save(QString::fromStdString(folder_.StartFolder() + "/Fotlogo.bmp"), "BMP"));
    for (int32_t limit : {40000, -40000}) {
        const CReportJob job = Job("OilByJobsFreqLimitPeriodicSum", {kMayStart, kMayEnd, limit},
                                   std::to_string(limit));
        EXPECT_TRUE(job.setup.failed);
        ASSERT_EQ(boxes_.Boxes().size(), 1u) << limit;
        EXPECT_EQ(boxes_.Boxes()[0].text, "6\r\nHubroManager\r\nOverflow");
        boxes_.Clear();
        EXPECT_EQ(job.setup.labelTexts.at("Label14"), "Frequency limit:");
        for (const char* label : {"Label15", "Label5", "Label2", "Label1", "Label16", "Label4"})
            EXPECT_EQ(job.setup.labelTexts.count(label), 0u) << label;
        EXPECT_TRUE(job.setup.pictures.empty());

        const std::vector<std::string> texts = Texts(job);
        EXPECT_TRUE(Has(texts, "Input"));
        if (limit > 0) {
            EXPECT_FALSE(Has(texts, "WO500"));
            continue;
        }
        // Every fluid of May, the one without a part number too, under design captions.
        for (const char* text : {"WO500", "WO600", "Fluid part no.:", "Unit:", "0"})
            EXPECT_TRUE(Has(texts, text)) << text;
    }
}

}  // namespace
