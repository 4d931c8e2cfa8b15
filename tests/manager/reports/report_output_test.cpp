// A report's PDF export where the file cannot take it: a failed write is a failure, an
// earlier file at the target is replaced only by a whole one (a failure or a stop leaves
// it as it was, and nothing beside it), a device or a pipe is written as it is and never
// removed, a folder that cannot be written stays the open failure it was. The disk that
// fills mid-way is a reportrender child limited in its file size, with SIGXFSZ ignored
// as a program that outlives a full disk has it.

#include "manager/reports/report_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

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

// In this process: WritePdf itself, stopped before its first page when asked.
CExport WriteHere(const std::string& path, bool stopped = false) {
    manager_test::EnsureApplication();
    static const auto report =
        RunLayoutPass(MakeJob("TestGeneratedList", {int32_t{100}, int32_t{0}}), std::stop_token());
    std::stop_source stop;
    if (stopped) stop.request_stop();
    try {
        EXPECT_EQ(WritePdf(*report, QString::fromStdString(path), stop.get_token()), !stopped);
        return {};
    } catch (const manager::CDataError& error) {
        return {error.Number(), error.Description()};
    }
}

// The most a limited child may write to one file: more than its database's shared memory
// file and its spool take, less than the PDF with its head logo.
constexpr long kFileSizeLimit = 200000;

// How a reportrender child is started: `limit` bytes the most it may write to a file (0:
// no limit); `ownerRights`: with only the rights an owner has (root's right to write
// into any folder dropped, so that a folder's mode counts for it too).
struct CChild {
    long limit = 0;
    bool ownerRights = false;
};

// Whether a child can be given only an owner's rights: always, unless this is root on a
// machine that gives no user namespace.
bool OwnerRightsAvailable() {
    static const bool available =
        ::geteuid() != 0 || vantor::testing::RunShell("unshare -U true 2>&1").status == 0;
    return available;
}

// In a reportrender child. A head logo of noise makes the PDF large while the spool stays
// small.
CExport WriteInChild(const std::string& path, CChild child) {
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
    // A user namespace of its own takes root's rights over the files that root owns.
    if (child.ownerRights && ::geteuid() == 0) command = "unshare -U " + command;
    if (child.limit > 0) {
        command =
            "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(child.limit) + " " + command;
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
    const auto Here = [](const std::string& p) { return WriteHere(p); };
    const std::vector<Case> cases = {
        {"a writable file", Here, dir.File("written.pdf"), 0, ""},
        {"reportrender, a writable file", [](const std::string& p) { return WriteInChild(p, {}); },
         dir.File("rendered.pdf"), 0, ""},
        {"a full device", Here, "/dev/full", 61, "No space left on device"},
        {"reportrender, a full device", [](const std::string& p) { return WriteInChild(p, {}); },
         "/dev/full", 61, "No space left on device"},
        {"a disk filling mid-way",
         [](const std::string& p) { return WriteInChild(p, {kFileSizeLimit}); },
         dir.File("limited.pdf"), 61, "File too large"},
        {"a folder that cannot be written", Here, plain + "/report.pdf", 75, "Not a directory"},
        {"a folder that is missing", Here, dir.File("missing") + "/report.pdf", 75,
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

mode_t Mode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Last month's report at the target: only a whole new one replaces it, keeping its mode; a
// disk that fills mid-way or a stop leaves it byte for byte, and nothing is left beside
// it. In a folder where no new file can be made the file itself is written.
TEST(ReportOutputTest, AnEarlierFileIsReplacedOnlyByAWholeOne) {
    const std::string earlier = "%PDF-1.4 last month's report\n";
    constexpr mode_t kMode = 0604;
    struct Case {
        const char* what;
        std::function<CExport(const std::string&)> write;
        long number;  // the error's number; 0 when written (or stopped)
        bool replaced;
        bool closedFolder;  // the folder takes no new file
    };
    const std::vector<Case> cases = {
        {"written here", [](const std::string& p) { return WriteHere(p); }, 0, true, false},
        {"written by reportrender", [](const std::string& p) { return WriteInChild(p, {}); }, 0,
         true, false},
        {"a disk filling mid-way",
         [](const std::string& p) { return WriteInChild(p, {kFileSizeLimit}); }, 61, false, false},
        {"stopped", [](const std::string& p) { return WriteHere(p, true); }, 0, false, false},
        {"written into a closed folder",
         [](const std::string& p) {
             return WriteInChild(p, {0, true});
         },
         0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support_test::TempDir dir;
        const std::string path = dir.File("report.pdf");
        support_test::WriteFile(path, earlier);
        ASSERT_EQ(::chmod(path.c_str(), kMode), 0);
        if (c.closedFolder) {
            if (!OwnerRightsAvailable()) {
                std::cout << "[  SKIPPED ] " << c.what << ": root here, and no user namespace\n";
                continue;
            }
            ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
        }
        const CExport result = c.write(path);
        if (c.closedFolder) ::chmod(dir.Path().c_str(), 0755);
        EXPECT_EQ(result.number, c.number) << result.output;
        if (c.replaced) {
            EXPECT_EQ(PdfPages(path), 3);
        } else {
            EXPECT_EQ(support_test::ReadFile(path), earlier);
        }
        EXPECT_EQ(Mode(path), kMode);
        EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"report.pdf"});
        if (c.number != 0) {
            EXPECT_NE(result.output.find(path), std::string::npos) << result.output;
            EXPECT_NE(result.output.find("File too large"), std::string::npos) << result.output;
        }
    }
}

// A pipe is written through as it is, as a device is: the reader gets the whole export,
// and the pipe stays a pipe with nothing made beside it.
TEST(ReportOutputTest, APipeIsWrittenThrough) {
    support_test::TempDir dir;
    const std::string pipe = dir.File("report.pdf");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Held open for reading and writing, the pipe never keeps the export waiting for a
    // reader, nor the reader for a writer that never comes.
    const int fd = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string received;
    std::atomic<bool> written = false;
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 100) > 0) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0) received.append(buffer, static_cast<size_t>(n));
            } else if (written) {
                break;  // nothing more comes
            }
        }
    });
    const CExport result = WriteHere(pipe);
    written = true;
    reader.join();
    ::close(fd);
    EXPECT_EQ(result.number, 0) << result.output;
    struct stat info {};
    ASSERT_EQ(::stat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"report.pdf"});
    support_test::TempDir out;
    support_test::WriteFile(out.File("received.pdf"), received);
    EXPECT_EQ(PdfPages(out.File("received.pdf")), 3);
}

}  // namespace
