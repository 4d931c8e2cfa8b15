// The layout pass on the report database: where sections land on the pages, the page
// numbers, a group's sum printed above its rows, no rows at all, and runs that are
// stopped, fail or are long.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLocale>
#include <algorithm>

#include "manager/reports/report_output.h"
#include "manager/reports/report_painter.h"
#include "manager/shell/data/data_error.h"
#include "platform/odbc/db_error.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/report_test_support.h"
#include "tests/fixtures/test_files.h"

namespace {

using namespace reports_test;

// Portrait A4 with the generated list's margins and page footer (800).
constexpr int kFooterTop = kA4LongSide - 1000 - 800;
constexpr int kLeft = 800;

std::shared_ptr<const CRenderedReport> Render(const CReportJob& job) {
    return RunLayoutPass(job, std::stop_token());
}

CReportJob Generated(int rows, int failAt = 0) {
    return MakeJob("TestGeneratedList", {int32_t{rows}, int32_t{failAt}});
}

// The generated rows' labels on each page, and the tops of their lines.
std::vector<std::vector<int>> RowTops(const CRenderedReport& report) {
    std::vector<std::vector<int>> pages;
    for (int page = 0; page < report.PageCount(); ++page) {
        pages.emplace_back();
        for (const CDisplayItem& item : PageItems(report, page)) {
            if (item.text.startsWith("row ")) pages.back().push_back(item.rect.top());
        }
    }
    return pages;
}

TEST(LayoutPassTest, HeadersOnTopFooterAtTheBottomMarginAndNoSectionSplit) {
    const auto report = Render(Generated(100));
    ASSERT_TRUE(report);
    const auto tops = RowTops(*report);
    ASSERT_EQ(tops.size(), 3u);
    // Page 1: the report header (1600) under the top margin, then the rows; the next
    // pages start their rows at the margin (the page header is empty).
    EXPECT_EQ(tops[0].size(), 41u);
    EXPECT_EQ(tops[0].front(), 1000 + 1600);
    EXPECT_EQ(tops[1].size(), 46u);
    EXPECT_EQ(tops[1].front(), 1000);
    EXPECT_EQ(tops[2].size(), 13u);
    for (int page = 0; page < 3; ++page) {
        const auto items = PageItems(*report, page);
        // The report header only on page 1, under the top margin: its picture first,
        // then its texts (which stand over it).
        const auto title = std::find_if(items.begin(), items.end(), [](const CDisplayItem& i) {
            return i.text == QStringLiteral("Generated rows");
        });
        EXPECT_EQ(title != items.end(), page == 0);
        if (page == 0) {
            EXPECT_EQ(items.front().text, QStringLiteral("HEADLOGO"));
            EXPECT_EQ(title->rect.topLeft(), QPoint(kLeft, 1000));
        }
        // The page footer at the bottom margin: its picture first, then its line and labels.
        const auto footer = std::find_if(items.begin(), items.end(), [](const CDisplayItem& i) {
            return i.kind == CDisplayItem::Kind::Image && i.text == QStringLiteral("FOTLOGO");
        });
        ASSERT_NE(footer, items.end());
        EXPECT_EQ(footer->rect.top(), kFooterTop + 30);
        EXPECT_EQ(
            std::count_if(items.begin(), items.end(),
                          [](const CDisplayItem& i) { return i.text == QStringLiteral("%p(%P)"); }),
            1);
        for (const CDisplayItem& item : items) {
            if (item.rect.top() < kFooterTop) {
                EXPECT_LE(item.rect.top() + item.rect.height(), kFooterTop);
            }
        }
    }
}

TEST(LayoutPassTest, TheReportFooterTakesTheNextPageWhenItDoesNotFit) {
    // 40 rows end at 14600: the report footer (350) still fits above 15038; 41 end at 14900.
    EXPECT_EQ(Render(Generated(40))->PageCount(), 1);
    const auto report = Render(Generated(41));
    EXPECT_EQ(report->PageCount(), 2);
    EXPECT_TRUE(RowTops(*report)[1].empty());
}

TEST(LayoutPassTest, PageNumbersAreFilledInWhenPainted) {
    manager_test::EnsureApplication();
    const auto report = Render(Generated(501));
    ASSERT_EQ(report->PageCount(), 12);
    support_test::TempDir dir;
    ASSERT_TRUE(WritePdf(*report, QString::fromStdString(dir.File("r.pdf"))));
    const auto text =
        vantor::testing::RunShell("pdftotext -f 3 -l 3 -layout " + dir.File("r.pdf") + " -");
    EXPECT_NE(text.output.find("3(12)"), std::string::npos) << text.output;
    EXPECT_EQ(
        FillFieldCodes(QStringLiteral("%p(%P) %d %x%"), {3, 12}, QStringLiteral("2024-06-03 %p")),
        QStringLiteral("3(12) 2024-06-03 %p %x%"));
}

// A text is cut to the characters its box holds, so the PDF holds what the page shows;
// the run's period and limit texts print whole past their box.
TEST(LayoutPassTest, TextsAreCutToTheirBoxButTheRunsTextsPrintWhole) {
    manager_test::EnsureApplication();
    support_test::TempDir dir;
    auto spool = std::make_shared<CPageSpool>(dir.Path());
    CPageWriter page;
    CDisplayItem item;
    item.text = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    item.font = {"MS Sans Serif", 9.75, false, false};
    item.rect = QRect(1000, 1000, 1000, 240);
    page.Append(item);
    item.rect.translate(0, 600);
    item.whole = true;
    page.Append(item);
    item.rect.translate(0, 600);
    item.whole = false;
    item.align = CAlign::Right;
    item.text = QStringLiteral("0123456789012345678901234567890123456789");
    page.Append(item);
    spool->AppendPage(page.Take());
    CRenderedReport report;
    report.spool = spool;
    const std::string pdf = dir.File("cut.pdf");
    ASSERT_TRUE(WritePdf(report, QString::fromStdString(pdf)));
    const std::string text = PdfText(pdf);
    const std::string cut = text.substr(0, text.find('\n'));
    EXPECT_EQ(std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").rfind(cut, 0), 0u) << text;
    EXPECT_GT(cut.size(), 5u);
    EXPECT_LT(cut.size(), 26u);
    EXPECT_NE(text.find("\nABCDEFGHIJKLMNOPQRSTUVWXYZ\n"), std::string::npos) << text;
    EXPECT_NE(text.find("012345"), std::string::npos) << text;
    EXPECT_EQ(text.find("0123456789012345678901234567890123456789"), std::string::npos) << text;
}

TEST(LayoutPassTest, NoRowsGiveOnePageWithTheFrame) {
    const auto report =
        Render(MakeJob("TestJobList", {std::string("NOSUCH"), std::string("2024-03-01 00:00:00"),
                                       std::string("2024-03-31 23:59:59")}));
    ASSERT_EQ(report->PageCount(), 1);
    const auto texts = PageTexts(*report, 0);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Job transactions"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Page"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Job number:"), texts.end());
}

// A group's sum printed in its header is known only at the group's end: on the same
// page, or after the header's page has gone to the spool.
TEST(LayoutPassTest, AGroupSumAboveItsRowsIsFilledInLate) {
    const auto march =
        Render(MakeJob("TestJobList", {std::string("%"), std::string("2024-03-01 00:00:00"),
                                       std::string("2024-03-31 23:59:59")}));
    const auto texts = PageTexts(*march, 0);
    for (const char* total : {"34,00", "1,50", "46,00", "112,50"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), total), texts.end()) << total;
    }
    const auto april =
        Render(MakeJob("TestJobList", {std::string("WO300"), std::string("2024-04-01 00:00:00"),
                                       std::string("2024-04-30 23:59:59")}));
    ASSERT_GT(april->PageCount(), 2);
    const auto first = PageTexts(*april, 0);
    EXPECT_NE(std::find(first.begin(), first.end(), "5662,50"), first.end());  // 0.5 + 1 + ... + 75
}

class PassFolderTest : public ::testing::Test {
protected:
    CReportJob Job(int rows, int failAt = 0) {
        CReportJob job = Generated(rows, failAt);
        job.spoolFolder = folder_.Path();
        return job;
    }
    int SpoolFiles() const { return OpenSpoolFiles(folder_.Path()); }
    bool FolderEmpty() const { return std::filesystem::is_empty(folder_.Path()); }

    support_test::TempDir folder_;
};

TEST_F(PassFolderTest, AStoppedPassLeavesNoSpool) {
    std::stop_source stop;
    int spoolsDuring = 0;
    const auto report = RunLayoutPass(Job(200000), stop.get_token(), [&](const CPassProgress& p) {
        spoolsDuring = std::max(spoolsDuring, SpoolFiles());
        if (p.pages >= 3) stop.request_stop();
    });
    EXPECT_FALSE(report);
    EXPECT_EQ(spoolsDuring, 1);
    EXPECT_EQ(SpoolFiles(), 0);
    EXPECT_TRUE(FolderEmpty());
}

TEST_F(PassFolderTest, AFailingDatabaseLeavesNoSpool) {
    EXPECT_THROW(RunLayoutPass(Job(2000, 1500), std::stop_token()), platform::odbc::DbError);
    EXPECT_EQ(SpoolFiles(), 0);
    EXPECT_TRUE(FolderEmpty());
}

// 200,000 rows with bound values: pages reach the spool on disk while rows still come,
// and a released rendering takes its spool with it.
TEST_F(PassFolderTest, ALongReportGoesToDiskPageByPage) {
    std::vector<int64_t> sizes;
    auto report = RunLayoutPass(Job(200000), std::stop_token(), [&](const CPassProgress& p) {
        if (p.pages == 0 || p.pages % 1000 != 0) return;
        for (int fd = 3; fd < 1024; ++fd) {
            char target[512] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            if (::readlink(link.c_str(), target, sizeof target - 1) <= 0) continue;
            struct stat st {};
            if (std::string(target).rfind(folder_.Path(), 0) == 0 && ::fstat(fd, &st) == 0) {
                sizes.push_back(st.st_size);
            }
        }
    });
    ASSERT_TRUE(report);
    ASSERT_GE(sizes.size(), 4u);
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    EXPECT_LT(sizes.front(), sizes.back());
    const auto last = PageTexts(*report, report->PageCount() - 1);
    EXPECT_NE(std::find(last.begin(), last.end(), "row 200000"), last.end());
    EXPECT_EQ(SpoolFiles(), 1);
    report.reset();
    EXPECT_EQ(SpoolFiles(), 0);
}

TEST(LayoutPassTest, ALayoutAndCommandThatDoNotFitAreRefusedBeforeAnyPage) {
    CReportJob job = Generated(10);
    job.layout.sections[2].controls[0].field = "NoSuchField";
    EXPECT_THROW(Render(job), manager::CDataError);
    job = MakeJob("TestJobList", {std::string("%"), std::string("2024-03-01 00:00:00"),
                                  std::string("2024-03-31 23:59:59")});
    job.command = Files().Command("TestTransactions");
    EXPECT_THROW(Render(job), manager::CDataError);
}

}  // namespace
