// Every report as the painter draws it, on the report database with both logos loaded,
// in Swedish and in US English, with its golden's values and period: no printed text is
// shortened, none leaves its box (a run's text its room), none overlaps another text or a
// painted picture. Page 1 in Swedish goes to <build>/tests/screenshots/reports_logos/. The Parts
// force two exceptions: the page footer's labels stand over the foot logo, and "Reel number:" (text
// 2080) cannot fit the 1000 twips of OilByGradesPeriodic's Label2 even in the narrow face.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <set>
#include <sstream>

#include "manager/reports/report_output.h"
#include "manager/reports/report_painter.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;

// Texts the Parts' own boxes cannot hold whole: report and label.
const std::set<std::pair<std::string, std::string>> kShortenedByTheirBox = {
    {"OilByGradesPeriodic", "Label2"},  // "Reel number:" in 1000 twips (1022 narrow)
};

// The golden's reportrender arguments as a run: values, period, limit, date.
struct CGoldenRun {
    std::vector<CParameterValue> values;
    QDate start, end, date;
    std::string limit;
};

CGoldenRun GoldenRun(const std::string& report) {
    QFile file(QString::fromStdString(GoldenFolder() + "/" + report + ".json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << report;
    const QJsonArray args =
        QJsonDocument::fromJson(file.readAll()).object().value("args").toArray();
    CGoldenRun run;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString option = args[i].toString();
        const auto next = [&] { return args[++i].toString(); };
        if (option == QStringLiteral("--value")) {
            run.values.emplace_back(next().toStdString());
        } else if (option == QStringLiteral("--decimal")) {
            run.values.emplace_back(next().toDouble());
        } else if (option == QStringLiteral("--integer")) {
            run.values.emplace_back(static_cast<int32_t>(next().toInt()));
        } else if (option == QStringLiteral("--period")) {
            run.start = QDate::fromString(next(), Qt::ISODate);
            run.end = QDate::fromString(next(), Qt::ISODate);
        } else if (option == QStringLiteral("--limit-text")) {
            run.limit = next().toStdString();
        } else if (option == QStringLiteral("--date")) {
            run.date = QDate::fromString(next(), Qt::ISODate);
        } else {
            EXPECT_EQ(option, QStringLiteral("--locale")) << report;
            next();  // each locale is run
        }
    }
    return run;
}

// The control of the layout an item was drawn for: a label by its box and text, a text box
// by its box.
std::string ControlOf(const CReportLayout& layout, const CReportSetup& setup,
                      const CDrawnItem& item) {
    for (const CSection& section : layout.sections) {
        for (const CControl& control : section.controls) {
            if (layout.marginLeft + control.left != item.box.left() ||
                control.width != item.box.width() || control.height != item.box.height())
                continue;
            if (control.kind == CControlKind::TextBox ||
                (control.kind == CControlKind::Label &&
                 QString::fromStdString(setup.LabelText(control)) == item.wanted)) {
                return control.name;
            }
        }
    }
    return "?";
}

bool Overlap(const QRectF& a, const QRectF& b) {
    const QRectF both = a.intersected(b);
    return both.width() > 0.5 && both.height() > 0.5;
}

std::string Describe(const CDrawnItem& item) {
    std::ostringstream text;
    text << '"' << item.wanted.toStdString() << '"';
    if (item.drawn != item.wanted) text << " drawn \"" << item.drawn.toStdString() << '"';
    text << " in " << item.font.family << " at " << item.rect.left() << ".." << item.rect.right()
         << ", " << item.rect.top() << ".." << item.rect.bottom();
    return text.str();
}

// What is wrong on one rendering, one line each.
std::vector<std::string> Faults(const CReportJob& job, const CRenderedReport& rendered) {
    const CReportLayout& layout = job.layout;
    const int footerTop = rendered.paperHeight - layout.marginBottom -
                          layout.FindSection(CSectionKind::PageFooter)->height;
    const std::string footLogo = layout.FindPicture(CPicture::FootLogo)->name;
    std::vector<std::string> faults;
    for (int page = 0; page < rendered.PageCount(); ++page) {
        const std::vector<CDrawnItem> drawn = DrawnItems(rendered, page);
        const std::string where = "page " + std::to_string(page + 1) + ": ";
        std::vector<const CDrawnItem*> texts, pictures;
        for (const CDrawnItem& item : drawn) {
            if (item.kind == CDisplayItem::Kind::Text) texts.push_back(&item);
            if (item.kind == CDisplayItem::Kind::Image && !item.rect.isEmpty())
                pictures.push_back(&item);
        }
        for (const CDrawnItem* text : texts) {
            const std::string control = ControlOf(layout, job.setup, *text);
            if (text->drawn != text->wanted &&
                !kShortenedByTheirBox.count({layout.report, control})) {
                faults.push_back(where + control + " shortened: " + Describe(*text));
            }
            if (text->rect.left() < text->box.left() - 0.5 ||
                text->rect.right() > text->roomRight + 0.5) {
                faults.push_back(where + control + " leaves its room (" +
                                 std::to_string(text->box.left()) + ".." +
                                 std::to_string(text->roomRight) + "): " + Describe(*text));
            }
            for (const CDrawnItem* other : texts) {
                if (other > text && Overlap(text->rect, other->rect)) {
                    faults.push_back(where + control + " overlaps " +
                                     ControlOf(layout, job.setup, *other) + ": " + Describe(*text) +
                                     " and " + Describe(*other));
                }
            }
            for (const CDrawnItem* picture : pictures) {
                // The page labels stand over the foot logo by design.
                const bool footer = text->box.top() >= footerTop &&
                                    picture->wanted == QString::fromStdString(footLogo);
                if (!footer && Overlap(text->rect, picture->rect)) {
                    faults.push_back(where + control + " over the picture " +
                                     picture->wanted.toStdString() + ": " + Describe(*text));
                }
            }
        }
    }
    return faults;
}

class DrawnTextsTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DrawnTextsTest, NoTextIsCutLeavesItsRoomOrOverlapsAnother) {
    manager_test::EnsureApplication();
    const std::string report = GetParam();
    const CGoldenRun golden = GoldenRun(report);
    const manager_test::CManagerFixture folder;
    PutLogos(folder.StartFolder());
    for (const QLocale& locale : {QLocale(QLocale::Swedish, QLocale::Sweden),
                                  QLocale(QLocale::English, QLocale::UnitedStates)}) {
        SCOPED_TRACE(report + " " + locale.name().toStdString());
        CReportJob job = MakeJob(report, golden.values);
        job.locale = locale;
        if (golden.date.isValid()) job.date = golden.date;
        if (golden.start.isValid()) {
            const CPeriod period = MakePeriod(golden.start, golden.end, locale);
            job.run.startText = period.startText;
            job.run.endText = period.endText;
        }
        // The golden's limit is typed as a Swedish user types it.
        job.run.limitText = QString::fromStdString(golden.limit)
                                .replace(QLatin1Char(','), locale.decimalPoint())
                                .toStdString();
        job.setup = RunReportSetup(job.layout, folder.Context(), job.run, locale);
        ASSERT_FALSE(job.setup.failed);
        ASSERT_EQ(job.setup.pictures.size(), 2u);
        const auto rendered = RunLayoutPass(job, std::stop_token());
        ASSERT_TRUE(rendered);
        // Page 1 as a reader sees it, logos and all, for the documentation and a look.
        if (locale.language() == QLocale::Swedish) {
            const std::string folder =
                std::string(VANTOR_TEST_BINARY_DIR) + "/screenshots/reports_logos";
            std::filesystem::create_directories(folder);
            EXPECT_TRUE(RenderPageImage(*rendered, 0, 80)
                            .save(QString::fromStdString(folder + "/" + report + ".png")));
        }
        const std::vector<std::string> faults = Faults(job, *rendered);
        std::string all;
        for (const std::string& fault : faults) all += "\n  " + fault;
        EXPECT_TRUE(faults.empty()) << all;
    }
}

INSTANTIATE_TEST_SUITE_P(Reports, DrawnTextsTest,
                         ::testing::ValuesIn(CReportFiles::BuiltIn().LayoutNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
