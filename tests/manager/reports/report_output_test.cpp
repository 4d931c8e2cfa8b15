// A report's PDF export where the file cannot take it: a failed write is a failure, the
// partial file goes (only a regular file: a device is never removed), a folder that
// cannot be written stays the open failure it was. The disk that fills mid-way is a
// reportrender child limited in its file size, with SIGXFSZ ignored as a program that
// outlives a full disk has it.

#include "manager/reports/report_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <filesystem>
#include <functional>

#include "manager/shell/data/data_error.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/test_files.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;

bool IsCharacterDevice(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

struct CExport {
    long number = 0;  // the error's number; 0 when written
    std::string output;
};

// In this process: WritePdf itself.
CExport WriteHere(const std::string& path) {
    manager_test::EnsureApplication();
    static const auto report =
        RunLayoutPass(MakeJob("TestGeneratedList", {int32_t{100}, int32_t{0}}), std::stop_token());
    try {
        EXPECT_TRUE(WritePdf(*report, QString::fromStdString(path)));
        return {};
    } catch (const manager::CDataError& error) {
        return {error.Number(), error.Description()};
    }
}

// The most a limited child may write to one file: more than its database's shared memory
// file and its spool take, less than the PDF with its head logo.
constexpr long kFileSizeLimit = 200000;

// In a reportrender child, `limit` bytes the most it may write to a file (0: no limit). A
// head logo of noise makes the PDF large while the spool stays small.
CExport WriteInChild(const std::string& path, long limit) {
    const manager_test::CManagerFixture folder;
    QImage noise(800, 300, QImage::Format_RGB32);
    QRandomGenerator random(59);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000u);
    }
    EXPECT_TRUE(noise.save(QString::fromStdString(folder.StartFolder() + "/Headlogo.bmp"), "BMP"));
    std::string command = std::string(VANTOR_REPORTRENDER) +
                          " --report TestGeneratedList --integer 100 --integer 0 --limit-text 7"
                          " --files " +
                          Quoted(TestFilesRoot()) + " --connection " +
                          Quoted(Database().ConnectionText()) + " --start-folder " +
                          Quoted(folder.StartFolder()) + " --out " + Quoted(path);
    if (limit > 0) {
        command = "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + " " + command;
    }
    const auto run = vantor::testing::RunShell("sh -c " + Quoted(command) + " 2>&1");
    if (run.status == 0) return {0, run.output};
    EXPECT_EQ(run.status, 2) << run.output;
    // The error's number stands on the line before its source.
    const size_t source = run.output.find("\nHubroManager\n");
    if (source == std::string::npos) return {-1, run.output};
    const size_t line = run.output.rfind('\n', source - 1);
    return {
        std::strtol(run.output.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr, 10),
        run.output};
}

int PdfPages(const std::string& path) {
    const auto info = vantor::testing::RunShell("pdfinfo " + Quoted(path) + " 2>&1");
    static const QRegularExpression pages(QStringLiteral("\\nPages:\\s+(\\d+)\\n"));
    const auto match = pages.match(QString::fromStdString(info.output));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

TEST(ReportOutputTest, AFailedExportIsAFailureAndLeavesNoPartialFile) {
    support_test::TempDir dir;
    // A folder no one can write to, root included: a plain file in its place.
    const std::string plain = dir.File("plain");
    support_test::WriteFile(plain, "");
    struct Case {
        const char* what;
        std::function<CExport(const std::string&)> write;
        std::string path;
        long number;         // 0: written
        const char* reason;  // what the error names besides the file
    };
    const std::vector<Case> cases = {
        {"a writable file", WriteHere, dir.File("written.pdf"), 0, ""},
        {"reportrender, a writable file", [](const std::string& p) { return WriteInChild(p, 0); },
         dir.File("rendered.pdf"), 0, ""},
        {"a full device", WriteHere, "/dev/full", 61, "No space left on device"},
        {"reportrender, a full device", [](const std::string& p) { return WriteInChild(p, 0); },
         "/dev/full", 61, "No space left on device"},
        {"a disk filling mid-way",
         [](const std::string& p) { return WriteInChild(p, kFileSizeLimit); },
         dir.File("limited.pdf"), 61, "File too large"},
        {"a folder that cannot be written", WriteHere, plain + "/report.pdf", 75,
         "Not a directory"},
        {"a folder that is missing", WriteHere, dir.File("missing") + "/report.pdf", 75,
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CExport result = c.write(c.path);
        EXPECT_EQ(result.number, c.number) << result.output;
        if (c.number == 0) {
            EXPECT_EQ(PdfPages(c.path), 3);
            if (c.path == dir.File("rendered.pdf")) {
                EXPECT_GT(std::filesystem::file_size(c.path), kFileSizeLimit);
            }
        } else if (c.path == "/dev/full") {
            EXPECT_TRUE(IsCharacterDevice(c.path));
        } else {
            EXPECT_FALSE(std::filesystem::exists(c.path));
        }
        if (c.number != 0) {
            EXPECT_NE(result.output.find(c.path), std::string::npos) << result.output;
            EXPECT_NE(result.output.find(c.reason), std::string::npos) << result.output;
        }
    }
}

// A stopped export leaves no file either; a device it was writing to stays.
TEST(ReportOutputTest, AStoppedExportLeavesNoFile) {
    manager_test::EnsureApplication();
    const auto report =
        RunLayoutPass(MakeJob("TestGeneratedList", {int32_t{100}, int32_t{0}}), std::stop_token());
    support_test::TempDir dir;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(
        WritePdf(*report, QString::fromStdString(dir.File("stopped.pdf")), stop.get_token()));
    EXPECT_FALSE(std::filesystem::exists(dir.File("stopped.pdf")));
    EXPECT_FALSE(WritePdf(*report, QStringLiteral("/dev/null"), stop.get_token()));
    EXPECT_TRUE(IsCharacterDevice("/dev/null"));
}

}  // namespace
