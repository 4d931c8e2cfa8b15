// The golden harness: every report with a golden in golden/ is rendered by reportrender
// on the report database and checked with poppler: pdfinfo (A4, orientation, pages),
// pdftotext -layout (runs of blanks collapsed) against golden/<Report>.txt, and the
// anchors of golden/<Report>.json against pdftotext -bbox within 1 pt.
//
// golden/<Golden>.json: {["report": name, when the golden is not named after it,]
//   "args": [reportrender arguments: values, period, date, locale],
//   "pages": n, "orientation": "portrait"|"landscape", ["boxes": the set-up's error boxes,]
//   "anchors": [{"text": word, "page": n, "x": points, "y": points}, ...]}
// Page 1 of each golden goes to <build>/tests/screenshots/reports/<Golden>.png.
// VANTOR_UPDATE_GOLDEN=1 writes the .txt files anew, prints where the anchors lie and
// keeps the PDFs beside the pictures for review.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/report_test_support.h"
#include "tests/fixtures/test_files.h"

namespace {

using namespace reports_test;

// Collects the golden folder's .json files in name order and strips only the last suffix from
// each; every name becomes one test's parameter and also its name, so gtest requires it to hold
// only letters, digits and underscores.
std::vector<std::string> GoldenReports() {
    std::vector<std::string> names;
    for (const QString& file :
         QDir(QString::fromStdString(GoldenFolder()))
             .entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        names.push_back(QFileInfo(file).completeBaseName().toStdString());
    }
    return names;
}

// A word as pdftotext -bbox gives it: the page it lies on, counted from 1, the xMin and yMin of
// its box in points, and its text.
struct CWord {
    int page = 0;
    double x = 0, y = 0;
    std::string text;
};

// Walks the bbox HTML with one pattern that matches either a page opening or a word, in document
// order; each "<page " raises the count, so every word belongs to the last page opened before it.
std::vector<CWord> Words(const std::string& bboxHtml) {
    std::vector<CWord> words;
    int page = 0;
    // Static, so the pattern is compiled once for all goldens.
    static const QRegularExpression token(QStringLiteral(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re"));
    auto it = token.globalMatch(QString::fromStdString(bboxHtml));
    while (it.hasNext()) {
        const auto match = it.next();
        if (match.captured(0) == QStringLiteral("<page ")) {
            ++page;
            continue;
        }
        words.push_back({page, match.captured(1).toDouble(), match.captured(2).toDouble(),
                         match.captured(3).toStdString()});
    }
    return words;
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, RendersAsItsGolden) {
    const std::string golden = GetParam();
    QFile specFile(QString::fromStdString(GoldenFolder() + "/" + golden + ".json"));
    ASSERT_TRUE(specFile.open(QIODevice::ReadOnly));
    const QJsonObject spec = QJsonDocument::fromJson(specFile.readAll()).object();
    // A golden may use a name other than its report's, for example a second run of one report, and
    // then names the report under "report".
    const std::string report =
        spec.value("report").toString(QString::fromStdString(golden)).toStdString();

    manager_test::CManagerFixture folder;
    support_test::TempDir out;
    const std::string pdf = out.File(report + ".pdf");
    // The spec's arguments are appended after the fixed ones, each quoted, so a value holding
    // blanks reaches reportrender as one argument.
    std::string command = std::string(VANTOR_REPORTRENDER) + " --report " + report + " --out " +
                          Quoted(pdf) + " --files " + Quoted(TestFilesRoot()) + " --connection " +
                          Quoted(Database().ConnectionText()) + " --start-folder " +
                          Quoted(folder.StartFolder());
    for (const QJsonValue& arg : spec.value("args").toArray())
        command += " " + Quoted(arg.toString().toStdString());
    // Standard error is merged so that the set-up's box lines and any failure text are both in the
    // output that gets counted and printed.
    const auto rendered = vantor::testing::RunShell(command + " 2>&1");
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    // Counts each "box [" in the output; the next search starts one character past the last hit,
    // so every occurrence is counted once. A spec without "boxes" expects none.
    size_t boxes = 0;
    for (size_t at = rendered.output.find("box ["); at != std::string::npos;
         at = rendered.output.find("box [", at + 1))
        ++boxes;
    EXPECT_EQ(boxes, static_cast<size_t>(spec.value("boxes").toInt(0))) << rendered.output;
    const std::string review = std::string(VANTOR_TEST_BINARY_DIR) + "/screenshots/reports";
    std::filesystem::create_directories(review);
    // Renders only page 1 at 72 dpi; with -singlefile pdftoppm writes <Golden>.png without a page
    // suffix.
    const auto picture =
        vantor::testing::RunShell("pdftoppm -png -r 72 -f 1 -l 1 -singlefile " + Quoted(pdf) + " " +
                                  Quoted(review + "/" + golden) + " 2>&1");
    EXPECT_EQ(picture.status, 0) << picture.output;

    const auto info = vantor::testing::RunShell("pdfinfo " + Quoted(pdf));
    const int pages = spec.value("pages").toInt();
    // The newlines on both sides make the count match whole, so a golden of 1 page does not match
    // "Pages: 12".
    const QRegularExpression pageCount(QStringLiteral("\\nPages:\\s+%1\\n").arg(pages));
    EXPECT_TRUE(pageCount.match(QString::fromStdString(info.output)).hasMatch()) << info.output;
    const bool landscape = spec.value("orientation").toString() == QStringLiteral("landscape");
    // A4 in points is 595 by 842, and landscape swaps the two.
    EXPECT_NE(info.output.find(landscape ? "842 x 595 pts (A4)" : "595 x 842 pts (A4)"),
              std::string::npos)
        << info.output;

    const std::string text = PdfText(pdf);
    const std::string goldenText = GoldenFolder() + "/" + golden + ".txt";
    // In update mode the .txt is written before the comparison, so the text check passes, and the
    // PDF is copied beside the picture.
    const bool update = std::getenv("VANTOR_UPDATE_GOLDEN") != nullptr;
    if (update) {
        support_test::WriteFile(goldenText, text);
        std::filesystem::copy_file(pdf, review + "/" + golden + ".pdf",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_EQ(text, support_test::ReadFile(goldenText));

    const std::vector<CWord> words =
        Words(vantor::testing::RunShell("pdftotext -bbox " + Quoted(pdf) + " -").output);
    // Each anchor takes the first word on its page with the same text; the page defaults to 1. A
    // missing word stops the test, and a found one must lie within 1 point in both x and y.
    for (const QJsonValue& value : spec.value("anchors").toArray()) {
        const QJsonObject anchor = value.toObject();
        const std::string word = anchor.value("text").toString().toStdString();
        const int page = anchor.value("page").toInt(1);
        const auto found = std::find_if(words.begin(), words.end(), [&](const CWord& w) {
            return w.page == page && w.text == word;
        });
        ASSERT_NE(found, words.end()) << word << " on page " << page;
        // In update mode, prints each found position so the spec's anchors can be set from it.
        if (update)
            std::cout << word << " page " << page << ": " << found->x << ", " << found->y << "\n";
        EXPECT_LE(std::abs(found->x - anchor.value("x").toDouble()), 1.0) << word;
        EXPECT_LE(std::abs(found->y - anchor.value("y").toDouble()), 1.0) << word;
    }
}

INSTANTIATE_TEST_SUITE_P(Reports, GoldenTest, ::testing::ValuesIn(GoldenReports()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
