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

// 40 rows end at 14600: the report footer (350) still fits above 15038; 41 end at 14900.
// An empty report footer never starts a page; one with a control takes the next page when
// it does not fit.
TEST(LayoutPassTest, OnlyAReportFooterWithControlsTakesTheNextPage) {
    struct Case {
        int rows;
        bool footerControl;
        int pages;
    };
    for (const Case& c :
         {Case{40, false, 1}, Case{41, false, 1}, Case{40, true, 1}, Case{41, true, 2}}) {
        CReportJob job = Generated(c.rows);
        CSection& footer = job.layout.sections.back();
        ASSERT_EQ(footer.kind, CSectionKind::ReportFooter);
        ASSERT_TRUE(footer.controls.empty());
        if (c.footerControl) {
            CControl end;
            end.name = "LabelEnd";
            end.text = "End of report";
            end.width = 2000;
            end.height = 240;
            footer.controls.push_back(end);
        }
        const auto report = Render(job);
        ASSERT_EQ(report->PageCount(), c.pages) << c.rows << " " << c.footerControl;
        const auto texts = PageTexts(*report, c.pages - 1);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "End of report"), c.footerControl ? 1 : 0);
        if (c.pages == 2) {
            EXPECT_TRUE(RowTops(*report)[1].empty());
        }
    }
}

TEST(LayoutPassTest, PageNumbersAreFilledInWhenPainted) {
    manager_test::EnsureApplication();
    const auto report = Render(Generated(502));  // 41 + 10 x 46 rows, and one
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

// A text too wide for its box even in the narrow face is cut to the characters the box
// holds, so the PDF holds what the page shows; a run's text prints whole past its box as
// far as its room goes, and is cut at the room's edge only when it does not fit even there.
TEST(LayoutPassTest, TextsPrintWholeInTheirRoomAndAreCutOnlyAtItsEdge) {
    manager_test::EnsureApplication();
    support_test::TempDir dir;
    auto spool = std::make_shared<CPageSpool>(dir.Path());
    CPageWriter page;
    CDisplayItem item;
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    item.text = letters;
    item.font = {"MS Sans Serif", 9.75, false, false};
    item.rect = QRect(1000, 1000, 1000, 240);
    page.Append(item);  // in its box: cut
    item.rect.translate(0, 600);
    item.room = 4000;
    page.Append(item);  // a run's text with room: whole
    item.rect.translate(0, 600);
    item.room = 1500;
    page.Append(item);  // a run's text with little room: cut at the room's edge
    item.rect.translate(0, 600);
    item.room = 0;
    item.align = CAlign::Right;
    item.text = QStringLiteral("0123456789012345678901234567890123456789");
    page.Append(item);
    spool->AppendPage(page.Take());
    CRenderedReport report;
    report.spool = spool;

    const std::vector<CDrawnItem> drawn = DrawnItems(report, 0);
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_TRUE(letters.startsWith(drawn[0].drawn));
    EXPECT_GT(drawn[0].drawn.size(), 5);
    EXPECT_LT(drawn[0].drawn.size(), 26);
    EXPECT_EQ(drawn[1].drawn, letters);
    EXPECT_GT(drawn[1].rect.right(), 2000);
    EXPECT_TRUE(letters.startsWith(drawn[2].drawn));
    EXPECT_GT(drawn[2].drawn.size(), drawn[0].drawn.size());
    EXPECT_LT(drawn[2].drawn.size(), 26);
    EXPECT_LE(drawn[2].rect.right(), 2500);
    EXPECT_LE(drawn[3].rect.right(), 2000);

    const std::string pdf = dir.File("cut.pdf");
    ASSERT_TRUE(WritePdf(report, QString::fromStdString(pdf)));
    const std::string text = PdfText(pdf);
    const std::string cut = text.substr(0, text.find('\n'));
    EXPECT_EQ(cut, drawn[0].drawn.toStdString()) << text;
    EXPECT_NE(text.find("\nABCDEFGHIJKLMNOPQRSTUVWXYZ\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + drawn[2].drawn.toStdString() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("012345"), std::string::npos) << text;
    EXPECT_EQ(text.find("0123456789012345678901234567890123456789"), std::string::npos) << text;
}

// The run's texts of a portrait period report print past their box only into free room:
// the end text up to the head logo when a picture is loaded into it (else as far as the
// report's width), the start text up to "to:", the typed limit up to the report's width.
TEST(LayoutPassTest, TheRunsTextsPrintIntoFreeRoomOnly) {
    manager_test::EnsureApplication();
    const std::string report = "OilByJobsVolLimitPeriodic";
    const std::string zeros(90, '0');
    for (const QLocale& locale : {QLocale(QLocale::Swedish, QLocale::Sweden),
                                  QLocale(QLocale::English, QLocale::UnitedStates)}) {
        for (const bool logo : {true, false}) {
            SCOPED_TRACE(locale.name().toStdString() + (logo ? " with" : " without") + " a logo");
            const manager_test::CManagerFixture folder;
            if (logo) PutLogos(folder.StartFolder());
            CReportJob job = MakeJob(report, {std::string("2024-03-01 00:00:00"),
                                              std::string("2024-03-31 23:59:59"), 12.5});
            job.locale = locale;
            const CPeriod period = MakePeriod(QDate(2024, 3, 1), QDate(2024, 3, 31), locale);
            job.run.startText = period.startText + " (the first of the month, week 9)";
            job.run.endText = period.endText;
            job.run.limitText = "12" + locale.decimalPoint().toStdString() + "5" + zeros;
            job.setup = RunReportSetup(job.layout, folder.Context(), job.run, locale);
            ASSERT_EQ(job.setup.pictures.count("HEADLOGO"), logo ? 1u : 0u);
            const auto rendered = RunLayoutPass(job, std::stop_token());
            ASSERT_TRUE(rendered);
            const std::vector<CDrawnItem> drawn = DrawnItems(*rendered, 0);
            auto find = [&](const std::string& wanted) {
                const auto it = std::find_if(drawn.begin(), drawn.end(), [&](const CDrawnItem& d) {
                    return d.wanted == QString::fromStdString(wanted);
                });
                EXPECT_NE(it, drawn.end()) << wanted;
                return it == drawn.end() ? CDrawnItem() : *it;
            };
            const CDrawnItem end = find(job.run.endText);
            EXPECT_EQ(end.drawn, end.wanted);
            if (logo) {
                EXPECT_LE(end.rect.right(), kLeft + 7100);
            } else {
                EXPECT_GT(end.rect.right(), kLeft + 7100);
                EXPECT_EQ(end.font.family, "MS Sans Serif");
            }
            const CDrawnItem start = find(job.run.startText);
            EXPECT_NE(start.drawn, start.wanted);
            EXPECT_TRUE(start.wanted.startsWith(start.drawn));
            EXPECT_GT(start.rect.right(), kLeft + 2100 + 1750);
            EXPECT_LE(start.rect.right(), kLeft + 4000);
            const CDrawnItem limit = find(job.run.limitText);
            EXPECT_NE(limit.drawn, limit.wanted);
            EXPECT_TRUE(limit.wanted.startsWith(limit.drawn));
            EXPECT_GT(limit.rect.right(), kLeft + 7100);
            EXPECT_LE(limit.rect.right(), kLeft + 10250);
        }
    }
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
    for (const char* total : {"34,00", "1,50", "46,00", "117,50"}) {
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
