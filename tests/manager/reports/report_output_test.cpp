// A report's PDF export where the file cannot take it: a failed write is a failure, an
// earlier file at the target is replaced only by a whole one (a failure or a stop leaves
// it as it was, and nothing beside it), a device or a pipe is written as it is and never
// removed, a folder that cannot be written stays the open failure it was. The disk that
// fills mid-way is a reportrender child limited in its file size, with SIGXFSZ ignored
// as a program that outlives a full disk has it; the file system without a free inode is
// a tiny tmpfs in a user and mount namespace of a reportrender child's own; a quota and
// the descriptor limit fail the making of the new file in this process. Another user, and
// root with only an owner's rights, are this test's thread with other credentials.

#include "manager/reports/report_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "manager/reports/new_file.h"
#include "manager/reports/window/report_dialogs.h"
#include "manager/shell/data/data_error.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/test_files.h"
#include "tests/fixtures/thread_credentials.h"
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

// The report the tests in this process write, laid out once.
const CRenderedReport& ListReport() {
    manager_test::EnsureApplication();
    static const auto report =
        RunLayoutPass(MakeJob("TestGeneratedList", {int32_t{100}, int32_t{0}}), std::stop_token());
    return *report;
}

// In this process: WritePdf itself, stopped before its first page when asked.
CExport WriteHere(const std::string& path, bool stopped = false) {
    const CRenderedReport& report = ListReport();
    std::stop_source stop;
    if (stopped) stop.request_stop();
    try {
        EXPECT_EQ(WritePdf(report, QString::fromStdString(path), stop.get_token()), !stopped);
        return {};
    } catch (const manager::CDataError& error) {
        return {error.Number(), error.Description()};
    }
}

// How a reportrender child is started: `limit` bytes the most it may write to a file (0:
// no limit); `ownerRights`: with only the rights an owner has (root's right to write
// into any folder dropped, so that a folder's mode counts for it too); `noInodeLeft`: the
// output's folder a tmpfs of the child's own holding what the folder held and no free
// inode, copied back over the folder once the child is done.
struct CChild {
    long limit = 0;
    bool ownerRights = false;
    bool noInodeLeft = false;
};

// Whether a child can be given only an owner's rights: always, unless this is root on a
// machine that gives no user namespace.
bool OwnerRightsAvailable() {
    static const bool available =
        ::geteuid() != 0 || vantor::testing::RunShell("unshare -U true 2>&1").status == 0;
    return available;
}

// Whether a child can have a tmpfs of its own: a user and a mount namespace.
bool TmpfsAvailable() {
    static const bool available =
        vantor::testing::RunShell("unshare -Urm sh -c 'mount -t tmpfs none /mnt' 2>&1").status == 0;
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
    std::unique_ptr<support_test::TempDir> stash;
    if (child.noInodeLeft) {
        // Two inodes: the folder's own and its one file's.
        stash = std::make_unique<support_test::TempDir>();
        const std::string folder = Quoted(std::filesystem::path(path).parent_path().string());
        const std::string kept = Quoted(stash->Path());
        command = "cp -a " + folder + "/. " + kept + " && mount -t tmpfs -o size=64k,nr_inodes=2 " +
                  "none " + folder + " && cp -a " + kept + "/. " + folder + " && rm -rf " + kept +
                  "/* && { " + command + "; rc=$?; cp -a " + folder + "/. " + kept + "; umount " +
                  folder + " && rm -rf " + folder + "/* && cp -a " + kept + "/. " + folder +
                  " && exit $rc; }";
        command = "exec unshare -Urm sh -c " + Quoted(command);
    }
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

// The most a limited child may write to one file: more than its database's shared memory
// file and its spool take, less than the PDF with its head logo. It ends inside the last
// of the writer's writes, where the PDF's small tail objects reach the file together
// (the picture before them goes in one write of its own): odd and 501 bytes short of the
// whole export.
long FileSizeLimit() {
    static const long limit = [] {
        support_test::TempDir dir;
        EXPECT_EQ(WriteInChild(dir.File("whole.pdf"), {}).number, 0);
        long size = static_cast<long>(std::filesystem::file_size(dir.File("whole.pdf")));
        return size - 501 - (size % 2 == 0 ? 0 : 1);
    }();
    return limit;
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
         [](const std::string& p) { return WriteInChild(p, {FileSizeLimit()}); },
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
                EXPECT_GT(std::filesystem::file_size(c.path), FileSizeLimit());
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

// While it lives, the new file beside an export fails as `error` makes it fail.
class CFailingNewFile {
public:
    explicit CFailingNewFile(int error)
        : previous_(SetNewFileOpener([error](const std::string&) {
              errno = error;
              return -1;
          })) {}
    ~CFailingNewFile() { SetNewFileOpener(previous_); }

private:
    CNewFileOpener previous_;
};

// The file the user names in the real Export PDF question, typed as `typed` in the
// chosen file's folder, then written here unless nothing was chosen.
CExport ChooseAndWrite(const std::string& path, const char* typed) {
    manager_test::EnsureApplication();
    manager_test::OnNextModal([typed](QWidget& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        ASSERT_NE(files, nullptr);
        files->selectFile(QString::fromLatin1(typed));
        static_cast<QDialog*>(files)->accept();  // as the Save button does
    });
    const QString chosen = CReportDialogs::Standard().askPdfFile(
        QString::fromStdString(std::filesystem::path(path).parent_path().string() + "/x.pdf"),
        nullptr);
    if (chosen.isEmpty()) return {};
    EXPECT_EQ(chosen.toStdString(), path);
    return WriteHere(chosen.toStdString());
}

// Users of the rows about whose the earlier file is: the file's first owner, and the user
// who exports, who may write into the folder; both are members of one group.
constexpr uid_t kFirstOwner = 61001;
constexpr uid_t kExporter = 61002;
constexpr gid_t kShared = 61000;

// Whose the earlier file is.
enum class CEarlier { Own, AnotherUsers, SharedByGroup };

// What a row needs of the machine it runs on.
enum class CNeeds { Nothing, OwnerRightsChild, Tmpfs, OtherUsers };

// In this process, as the exporter.
CExport WriteAsExporter(const std::string& path) {
    ListReport();
    const auto exporter = support_test::ThreadCredentials::As(kExporter, kExporter, {kShared});
    return WriteHere(path);
}

// Last month's report at the target: only a whole new one replaces it, keeping its mode; a
// disk that fills mid-way, a file system without a free inode, a quota, no descriptor left
// or a stop leaves it byte for byte, and nothing is left beside it; a name typed without
// ".pdf" is asked about before the file it names is replaced. In a folder where no new
// file can be made the pages are painted elsewhere first, so a stop or a full disk leaves
// the file as it was there too, and a copy over a longer file leaves nothing of it behind. A file
// the exporter may not write (no write bit, another user's) is refused; a file shared through a
// group keeps its group and mode, so its first owner can still read it.
TEST(ReportOutputTest, AnEarlierFileIsReplacedOnlyByAWholeOne) {
    const std::string earlier = "%PDF-1.4 last month's report\n";
    constexpr mode_t kMode = 0604;
    struct Case {
        const char* what;
        std::function<CExport(const std::string&)> write;
        long number;         // the error's number; 0 when written (or stopped, or not chosen)
        const char* reason;  // what the error names besides the file
        bool replaced;
        bool closedFolder = false;  // the folder takes no new file
        CNeeds needs = CNeeds::Nothing;
        int answer = 0;  // to the question whether to replace it; 0: none asked
        const char* file = "report.pdf";
        mode_t mode = kMode;
        CEarlier earlier = CEarlier::Own;
        size_t longer = 0;  // bytes the earlier file has beyond last month's report
    };
    const std::vector<Case> cases = {
        {"written here", [](const std::string& p) { return WriteHere(p); }, 0, "", true},
        {"written by reportrender", [](const std::string& p) { return WriteInChild(p, {}); }, 0, "",
         true},
        {"a disk filling mid-way",
         [](const std::string& p) { return WriteInChild(p, {FileSizeLimit()}); }, 61,
         "could not be written whole: File too large", false},
        {"stopped", [](const std::string& p) { return WriteHere(p, true); }, 0, "", false},
        {"written into a closed folder",
         [](const std::string& p) {
             return WriteInChild(p, {0, true});
         },
         0, "", true, true, CNeeds::OwnerRightsChild},
        {"stopped in a closed folder",
         [](const std::string& p) {
             const auto owner = support_test::ThreadCredentials::OwnerRightsOnly();
             return WriteHere(p, true);
         },
         0, "", false, true},
        {"a disk filling mid-way in a closed folder",
         [](const std::string& p) {
             return WriteInChild(p, {FileSizeLimit(), true});
         },
         61, "could not be written whole: File too large", false, true, CNeeds::OwnerRightsChild},
        {"no inode left",
         [](const std::string& p) {
             return WriteInChild(p, {0, false, true});
         },
         75, "cannot be written: No space left on device", false, false, CNeeds::Tmpfs},
        {"a quota reached",
         [](const std::string& p) {
             const CFailingNewFile quota(EDQUOT);
             return WriteHere(p);
         },
         75, "cannot be written: Disk quota exceeded", false},
        {"no descriptor left",
         [](const std::string& p) {
             const CFailingNewFile descriptors(EMFILE);
             return WriteHere(p);
         },
         75, "cannot be written: Too many open files", false},
        {"typed without .pdf, not to be replaced",
         [](const std::string& p) { return ChooseAndWrite(p, "march"); }, 0, "", false, false,
         CNeeds::Nothing, platform::IDNO, "march.pdf"},
        {"typed without .pdf, to be replaced",
         [](const std::string& p) { return ChooseAndWrite(p, "march"); }, 0, "", true, false,
         CNeeds::Nothing, platform::IDYES, "march.pdf"},
        {.what = "written over a longer file in a closed folder",
         .write =
             [](const std::string& p) {
                 const auto owner = support_test::ThreadCredentials::OwnerRightsOnly();
                 return WriteHere(p);
             },
         .number = 0,
         .reason = "",
         .replaced = true,
         .closedFolder = true,
         .longer = 1 << 20},
        {.what = "a read-only file",
         .write = [](const std::string& p) { return WriteHere(p); },
         .number = 75,
         .reason = "cannot be written: Permission denied",
         .replaced = false,
         .mode = 0444},
        {.what = "another user's file",
         .write = WriteAsExporter,
         .number = 75,
         .reason = "cannot be written: Permission denied",
         .replaced = false,
         .needs = CNeeds::OtherUsers,
         .mode = 0644,
         .earlier = CEarlier::AnotherUsers},
        {.what = "a file shared through a group",
         .write = WriteAsExporter,
         .number = 0,
         .reason = "",
         .replaced = true,
         .needs = CNeeds::OtherUsers,
         .mode = 0660,
         .earlier = CEarlier::SharedByGroup},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.needs == CNeeds::OwnerRightsChild && !OwnerRightsAvailable()) ||
            (c.needs == CNeeds::Tmpfs && !TmpfsAvailable()) ||
            (c.needs == CNeeds::OtherUsers && !support_test::ThreadCredentials::CanActAsOthers())) {
            skipped += std::string(c.what) + ": not possible on this machine; ";
            continue;
        }
        // Another user reaches a folder in /tmp, whatever $TMPDIR is.
        support_test::TempDir dir("vantor-test", c.earlier == CEarlier::Own ? "" : "/tmp");
        const std::string path = dir.File(c.file);
        const std::string before = earlier + std::string(c.longer, '#');
        support_test::WriteFile(path, before);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.earlier != CEarlier::Own) {
            // The folder takes the exporter's new files.
            ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
            const bool shared = c.earlier == CEarlier::SharedByGroup;
            ASSERT_EQ(::chown(path.c_str(), kFirstOwner, shared ? kShared : kFirstOwner), 0);
            ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        }
        if (c.closedFolder) {
            ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
        }
        platform::MessageBoxRecorder boxes;
        if (c.answer) boxes.QueueAnswer(c.answer);
        const CExport result = c.write(path);
        if (c.closedFolder) ::chmod(dir.Path().c_str(), 0755);
        EXPECT_EQ(result.number, c.number) << result.output;
        const std::string now = support_test::ReadFile(path);
        if (c.replaced) {
            EXPECT_EQ(PdfPages(path), 3);
            // Nothing of the earlier file after the new one's end.
            EXPECT_TRUE(now.ends_with("%%EOF\n"))
                << "ends with " << now.substr(now.size() - std::min<size_t>(now.size(), 40));
        } else {
            EXPECT_TRUE(now == before) << now.size() << " bytes: " << now.substr(0, 40);
        }
        EXPECT_EQ(Mode(path), c.mode);
        if (c.earlier == CEarlier::SharedByGroup) {
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            EXPECT_EQ(info.st_gid, kShared);
            EXPECT_TRUE(support_test::ReadableAs(path, kFirstOwner, kFirstOwner, {kShared}));
        }
        EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{c.file});
        if (c.number != 0) {
            EXPECT_NE(result.output.find("The PDF file " + path), std::string::npos)
                << result.output;
            EXPECT_NE(result.output.find(c.reason), std::string::npos) << result.output;
        }
        if (c.answer) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text,
                      "march.pdf already exists. Do you want to replace it?");
            EXPECT_EQ(boxes.Boxes()[0].flags & platform::MB_TYPEMASK, platform::MB_YESNO);
        } else {
            EXPECT_EQ(boxes.Count(), 0u);
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A symbolic link to last month's report stays a link: the file it leads to is the one
// replaced, keeping its mode, and nothing is left beside either.
TEST(ReportOutputTest, AnExportThroughALinkReplacesTheFileItLeadsTo) {
    support_test::TempDir dir;
    const std::string target = dir.File("march.pdf");
    const std::string link = dir.File("latest.pdf");
    support_test::WriteFile(target, "%PDF-1.4 last month's report\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("march.pdf", link.c_str()), 0);
    EXPECT_EQ(WriteHere(link).number, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(PdfPages(target), 3);
    EXPECT_EQ(Mode(target), 0640u);
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"latest.pdf", "march.pdf"}));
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

// The manager works in its own folder, read-only when installed: the Export PDF question
// then offers the report's name in the user's home folder, else where it always did.
TEST(ReportOutputTest, TheExportQuestionStartsInTheHomeFolderWhenTheManagersFolderIsReadOnly) {
    manager_test::EnsureApplication();
    support_test::TempDir program, home;
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.Path().c_str(), 1);
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(program.Path());
    const struct {
        mode_t mode;
        std::string offered;
    } cases[] = {
        {0755, program.File("Stock.pdf")},
        {0555, home.File("Stock.pdf")},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(program.Path().c_str(), c.mode), 0);
        std::string offered;
        manager_test::OnNextModal([&](QWidget& dialog) {
            auto* files = qobject_cast<QFileDialog*>(&dialog);
            ASSERT_NE(files, nullptr);
            offered = files->selectedFiles().value(0).toStdString();
            files->reject();
        });
        {
            const auto owner = support_test::ThreadCredentials::OwnerRightsOnly();
            EXPECT_TRUE(CReportDialogs::Standard().askPdfFile("Stock.pdf", nullptr).isEmpty());
        }
        EXPECT_EQ(offered, c.offered) << std::oct << c.mode;
    }
    ::chmod(program.Path().c_str(), 0755);
    std::filesystem::current_path(cwd);
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
}

}  // namespace
