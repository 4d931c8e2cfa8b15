// A value wider than its column: drawn whole in the design face when it fits; where the
// design face is missing, whole in the narrow face at the same size, weight and slant;
// cut at its box's edge only when it does not fit even then, and never drawn in a wider
// face. Decided on twip metrics, so the PDF holds what the table expects.

#include "manager/reports/report_painter.h"

#include <gtest/gtest.h>

#include "manager/reports/report_output.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/test_files.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;

const CFontSpec kDetail{"MS Sans Serif", 9.75, false, false};
const CFontSpec kHeaderBoldItalic{"MS Sans Serif", 12, true, true};
const QString kDate = QStringLiteral("2024-03-31 23:59:59");
const QString kName = QStringLiteral("Hydraulic oil HV 46%");
const QString kTooWide = QStringLiteral("Hydraulic oil HV 46% synthetic, long life");

enum class Face { Design, Narrow };

struct Case {
    const char* what;
    QString text;
    CFontSpec font;
    int width;
    CAlign align;
    bool narrowInstalled;  // false: as where the narrow face is missing
    Face face;
    bool cut;
};

TEST(ReportPainterTest, AValueWiderThanItsColumnIsDrawnWholeInTheNarrowFace) {
    manager_test::EnsureApplication();
    ASSERT_EQ(ReportNarrowFace(), QStringLiteral("Liberation Sans Narrow"));
    const std::vector<Case> cases = {
        {"the date in 1600", kDate, kDetail, 1600, CAlign::Left, true, Face::Narrow, false},
        {"the date in 1700", kDate, kDetail, 1700, CAlign::Left, true, Face::Narrow, false},
        {"the date in 1750", kDate, kDetail, 1750, CAlign::Left, true, Face::Narrow, false},
        {"the date in 1800", kDate, kDetail, 1800, CAlign::Left, true, Face::Narrow, false},
        {"the date where it fits", kDate, kDetail, 1900, CAlign::Left, true, Face::Design, false},
        {"a name in 1600", kName, kDetail, 1600, CAlign::Left, true, Face::Narrow, false},
        {"a name too wide even narrow", kTooWide, kDetail, 1600, CAlign::Left, true, Face::Narrow,
         true},
        {"the date right-aligned", kDate, kDetail, 1600, CAlign::Right, true, Face::Narrow, false},
        {"the date centred", kDate, kDetail, 1600, CAlign::Centre, true, Face::Narrow, false},
        {"bold italic keeps its weight and slant", kDate, kHeaderBoldItalic, 2100, CAlign::Left,
         true, Face::Narrow, false},
        {"the narrow face missing", kDate, kDetail, 1800, CAlign::Left, false, Face::Design, true},
        {"the narrow face missing, a name", kName, kDetail, 1600, CAlign::Right, false,
         Face::Design, true},
    };

    // The cases the installed narrow face draws go on one page, each on a line of its own.
    support_test::TempDir dir;
    auto spool = std::make_shared<CPageSpool>(dir.Path());
    CPageWriter page;
    std::vector<const Case*> onPage;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString narrow = c.narrowInstalled ? ReportNarrowFace() : QString();
        const CFittedText fitted = FitText(c.text, c.font, c.width, narrow);
        EXPECT_EQ(fitted.font.family,
                  c.face == Face::Narrow ? "Liberation Sans Narrow" : c.font.family);
        EXPECT_EQ(fitted.font.points, c.font.points);
        EXPECT_EQ(fitted.font.bold, c.font.bold);
        EXPECT_EQ(fitted.font.italic, c.font.italic);
        EXPECT_EQ(fitted.cut, c.cut);
        EXPECT_LE(fitted.width, c.width);
        if (c.cut) {
            EXPECT_TRUE(c.text.startsWith(fitted.text)) << fitted.text.toStdString();
            EXPECT_GT(fitted.text.size(), c.text.size() / 3);
            EXPECT_LT(fitted.text.size(), c.text.size());
            // Not one more character would fit.
            EXPECT_GT(TextWidthTwips(c.text.left(fitted.text.size() + 1), fitted.font), c.width);
        } else {
            EXPECT_EQ(fitted.text, c.text);
        }
        if (!c.narrowInstalled) continue;
        CDisplayItem item;
        item.text = c.text;
        item.font = c.font;
        item.align = c.align;
        item.rect = QRect(2000, 1000 + 400 * static_cast<int>(onPage.size()), c.width, 300);
        page.Append(item);
        onPage.push_back(&c);
    }
    spool->AppendPage(page.Take());
    CRenderedReport report;
    report.spool = spool;

    // What the painter draws: within the box, placed by its alignment.
    const std::vector<CDrawnItem> drawn = DrawnItems(report, 0);
    ASSERT_EQ(drawn.size(), onPage.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Case& c = *onPage[i];
        SCOPED_TRACE(c.what);
        const CDrawnItem& d = drawn[i];
        EXPECT_EQ(d.wanted, c.text);
        EXPECT_EQ(d.drawn == c.text, !c.cut);
        EXPECT_GE(d.rect.left(), d.box.left() - 0.01);
        EXPECT_LE(d.rect.right(), d.box.left() + d.box.width() + 0.01);
        if (c.align == CAlign::Right) {
            EXPECT_NEAR(d.rect.right(), d.box.left() + d.box.width(), 0.01);
        } else if (c.align == CAlign::Centre) {
            EXPECT_NEAR(d.rect.left() - d.box.left(), d.box.left() + d.box.width() - d.rect.right(),
                        0.01);
        } else {
            EXPECT_EQ(d.rect.left(), d.box.left());
        }
    }

    // The PDF holds every whole text, in the narrow face where it stood in.
    const std::string pdf = dir.File("fitted.pdf");
    ASSERT_TRUE(WritePdf(report, QString::fromStdString(pdf)));
    const std::string text = PdfText(pdf);
    for (const Case* c : onPage) {
        if (c->cut) {
            EXPECT_EQ(text.find(c->text.toStdString()), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(c->text.toStdString()), std::string::npos) << c->what << "\n"
                                                                           << text;
        }
    }
    const auto fonts = vantor::testing::RunShell("pdffonts '" + pdf + "'");
    EXPECT_NE(fonts.output.find("LiberationSansNarrow-BoldItalic"), std::string::npos)
        << fonts.output;
    EXPECT_NE(fonts.output.find("LiberationSansNarrow "), std::string::npos) << fonts.output;
}

}  // namespace
