// The report windows offscreen, on the report database and the tests' report files:
// one window per report kept across runs, navigation and zoom, export, printing through
// a CUPS scheduler of the test's own, stopping and closing while a run is laid out, a
// database gone away and values refused before any window opens.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QPrintEngine>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <filesystem>
#include <functional>
#include <optional>

#include "manager/reports/new_file.h"
#include "manager/reports/window/report_windows.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/window_host.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/cups_server/cups_server.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/test_files.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/report_test_support.h"

// libcups (2.4.2) does not free some strings of the cache it makes of a PPD, which Qt
// has it make for a printer described by one (the duplex queue below).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_ppdCacheCreateWithPPD\n";
}

namespace {

using namespace reports_test;
using manager::CWindowClosing;

const std::string kMarchStart = "2024-03-01 00:00:00";
const std::string kMarchEnd = "2024-03-31 23:59:59";

class CFakeWindows final : public manager::IManagerWindows {
public:
    QWidget* MainWindow() override { return &main; }
    void Track(QWidget* window, CWindowClosing closing) override {
        tracked.emplace_back(window, closing);
    }
    std::vector<QWidget*> OpenWindows() const override {
        std::vector<QWidget*> open;
        for (const auto& [window, closing] : tracked) open.push_back(window);
        return open;
    }

    QWidget main;
    std::vector<std::pair<QWidget*, CWindowClosing>> tracked;
};

// Runs the event loop until `done` holds or 60 s have passed.
bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 6000 && !done(); ++i) manager_test::ProcessEvents(10);
    return done();
}

CRunParameters RunOf(std::vector<CParameterValue> values, const QDate& start = {},
                     const QDate& end = {},
                     const QLocale& locale = QLocale(QLocale::Swedish, QLocale::Sweden),
                     std::string limit = {}) {
    CRunParameters run;
    run.limitText = std::move(limit);
    run.values = std::move(values);
    if (start.isValid()) {
        const CPeriod period = MakePeriod(start, end, locale);
        run.startText = period.startText;
        run.endText = period.endText;
    }
    return run;
}

class ReportWindowTest : public ::testing::Test {
protected:
    ReportWindowTest() {
        context_.SetDataSourceName(Database().Dsn());
        options_.files = &Files();
        options_.locale = QLocale(QLocale::Swedish, QLocale::Sweden);
        options_.today = [] { return QDate(2024, 6, 3); };
        options_.spoolFolder = spools_.Path();
        options_.dialogs.askPdfFile = [this](const QString&, QWidget*) { return pdfPath_; };
    }

    CReportWindows& Windows() {
        if (!windows_) windows_ = std::make_unique<CReportWindows>(context_, host_, options_);
        return *windows_;
    }
    CReportWindow* ShowAndWait(const std::string& report, const CRunParameters& run) {
        Windows().ShowReport(report, run);
        CReportWindow* window = Windows().Window(report);
        EXPECT_TRUE(window && WaitUntil([window] { return !window->Running(); }));
        return window;
    }
    CReportWindow* JobList(const std::string& jobs = "%") {
        return ShowAndWait("TestJobList", RunOf({jobs, kMarchStart, kMarchEnd}, QDate(2024, 3, 1),
                                                QDate(2024, 3, 31)));
    }
    template <class T>
    static T* Child(QWidget* window, const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    int Spools() const { return OpenSpoolFiles(spools_.Path()); }

    // The application exists before the first widget.
    struct CApplication {
        CApplication() { manager_test::EnsureApplication(); }
    } application_;
    manager_test::CManagerFixture folder_;
    manager::CManagerContext context_ = folder_.Context();
    CFakeWindows host_;
    support_test::TempDir spools_;
    support_test::TempDir out_;
    QString pdfPath_ = QString::fromStdString(out_.File("export.pdf"));
    CReportWindowOptions options_;
    std::unique_ptr<CReportWindows> windows_;
    platform::MessageBoxRecorder boxes_;
};

// One window per report: the second run's header and pages replace the first's.
TEST_F(ReportWindowTest, TwoRunsOfOneReportShareItsWindow) {
    CReportWindow* first = JobList();
    ASSERT_TRUE(first && first->Report());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Hubro Manager"));
    EXPECT_FALSE(first->windowIcon().isNull());
    ASSERT_EQ(host_.tracked.size(), 1u);
    EXPECT_EQ(host_.tracked[0].second, CWindowClosing::Hides);
    auto texts = PageTexts(*first->Report(), 0);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "2024-03-01"), texts.end());

    CReportWindow* second =
        ShowAndWait("TestJobList", RunOf({std::string("WO300"), std::string("2024-04-01 00:00:00"),
                                          std::string("2024-04-30 23:59:59")},
                                         QDate(2024, 4, 1), QDate(2024, 4, 30)));
    EXPECT_EQ(second, first);
    EXPECT_EQ(host_.tracked.size(), 1u);
    ASSERT_TRUE(second->Report());
    EXPECT_GT(second->Report()->PageCount(), 2);
    texts = PageTexts(*second->Report(), 0);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "2024-04-01"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "2024-03-01"), texts.end());
    EXPECT_EQ(Spools(), 1);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// A report of the manager's own: its caption and texts from the language file.
TEST_F(ReportWindowTest, TheStockReportShowsInItsWindow) {
    PutLogos(folder_.StartFolder());
    CReportWindow* window = ShowAndWait("StockRpt", RunOf({}));
    ASSERT_TRUE(window && window->Report());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Stock report"));
    const auto texts = PageTexts(*window->Report(), 0);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Report created:"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "750,25"), texts.end());
    window->resize(900, 700);
    manager_test::ProcessEvents();
    manager_test::SaveScreenshot(*window, "report_window");
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// A damaged icon ends the set-up in one box; the window and its print job are still
// titled, with the report's design caption.
TEST_F(ReportWindowTest, ADamagedIconLeavesTheDesignCaptionAsTheTitle) {
    support_test::WriteFile(folder_.File("Company.ico"), "not an icon");
    QString jobName;
    options_.dialogs.askPrinter = [&](QPrinter& printer, int, QWidget*) {
        jobName = printer.docName();
        return false;
    };
    CReportWindow* window = ShowAndWait("StockBySupplier", RunOf({}));
    ASSERT_TRUE(window && window->Report());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Stock by supplier"));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("481\r\n", 0), 0u) << boxes_.Boxes()[0].text;
    Child<QPushButton>(window, "cmdPrint")->click();
    EXPECT_EQ(jobName, QStringLiteral("Stock by supplier"));
    EXPECT_FALSE(window->Outputting());
}

// The set-up runs for every rendering: a period report kept across runs prints the
// period of each; the window caption comes from the report's caption id.
TEST_F(ReportWindowTest, EachRunOfAPeriodReportPrintsItsOwnPeriod) {
    CReportWindow* window = ShowAndWait(
        "OilByJobsPeriodicSum",
        RunOf({std::string("%"), kMarchStart, kMarchEnd}, QDate(2024, 3, 1), QDate(2024, 3, 31)));
    ASSERT_TRUE(window && window->Report());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Periodic oil usage by Jobs"));
    auto texts = PageTexts(*window->Report(), 0);
    for (const char* text : {"2024-03-01", "2024-03-31 23:59:59", "WO400"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;

    ShowAndWait("OilByJobsPeriodicSum", RunOf({std::string("%"), std::string("2024-05-01 00:00:00"),
                                               std::string("2024-05-31 23:59:59")},
                                              QDate(2024, 5, 1), QDate(2024, 5, 31)));
    ASSERT_TRUE(window->Report());
    texts = PageTexts(*window->Report(), 0);
    for (const char* text : {"2024-05-01", "2024-05-31 23:59:59", "WO500"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    for (const char* text : {"2024-03-01", "2024-03-31 23:59:59", "WO400"})
        EXPECT_EQ(std::find(texts.begin(), texts.end(), text), texts.end()) << text;

    EXPECT_EQ(ShowAndWait("OilByJobsSum", RunOf({std::string("%")}))->windowTitle(),
              QStringLiteral("Oil usage by job number(s)"));
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ReportWindowTest, AClosedWindowIsKeptAndShownAgainRendersAnew) {
    QPointer<CReportWindow> window = JobList();
    window->close();
    manager_test::ProcessEvents();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->Report());
    EXPECT_EQ(Spools(), 0);
    EXPECT_EQ(JobList("WO1%"), window.data());
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(window->Report());
    EXPECT_EQ(Spools(), 1);
}

TEST_F(ReportWindowTest, PagesZoomAndThePageBox) {
    CReportWindow* window = ShowAndWait(
        "TestGeneratedList", RunOf({int32_t{502}, int32_t{0}}, {}, {}, QLocale::c(), "7"));
    window->resize(900, 700);
    manager_test::ProcessEvents();
    auto* box = Child<QSpinBox>(window, "txtPage");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("1 of 12"));
    EXPECT_FALSE(Child<QPushButton>(window, "cmdPrevious")->isEnabled());
    Child<QPushButton>(window, "cmdNext")->click();
    EXPECT_EQ(box->text(), QStringLiteral("2 of 12"));
    Child<QPushButton>(window, "cmdLast")->click();
    EXPECT_EQ(window->CurrentPage(), 12);
    EXPECT_EQ(box->text(), QStringLiteral("12 of 12"));
    EXPECT_FALSE(Child<QPushButton>(window, "cmdNext")->isEnabled());
    Child<QPushButton>(window, "cmdFirst")->click();
    EXPECT_EQ(window->CurrentPage(), 1);
    box->setValue(5);
    EXPECT_EQ(window->CurrentPage(), 5);

    auto* zoom = Child<QComboBox>(window, "cboZoom");
    CReportPageView& view = window->View();
    zoom->setCurrentIndex(zoom->findText(QStringLiteral("Page width")));
    const double width = view.Scale();
    zoom->setCurrentIndex(zoom->findText(QStringLiteral("Whole page")));
    const double whole = view.Scale();
    zoom->setCurrentIndex(zoom->findText(QStringLiteral("100 %")));
    EXPECT_DOUBLE_EQ(view.Scale(), view.logicalDpiX() / 1440.0);
    EXPECT_LT(whole, width);
    // The whole page fits the view; the page stays the one in sight across zooms.
    EXPECT_LE(kA4LongSide * whole, view.viewport()->height());
    EXPECT_EQ(window->CurrentPage(), 5);
}

TEST_F(ReportWindowTest, ExportWritesTheReportsGoldenText) {
    CReportWindow* window = JobList();
    QSignalSpy ended(window, &CReportWindow::OutputEnded);
    Child<QPushButton>(window, "cmdExportPdf")->click();
    ASSERT_TRUE(WaitUntil([&] { return ended.count() == 1; }));
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    EXPECT_EQ(PdfText(pdfPath_.toStdString()),
              support_test::ReadFile(GoldenFolder() + "/TestJobList.txt"));
    // Cancelling the file dialog writes nothing.
    pdfPath_.clear();
    Child<QPushButton>(window, "cmdExportPdf")->click();
    EXPECT_FALSE(window->Outputting());
}

// A file that cannot take the pages is told in one box, and the export did not end done.
TEST_F(ReportWindowTest, AnExportToAFullDeviceShowsOneBox) {
    CReportWindow* window = JobList();
    QSignalSpy ended(window, &CReportWindow::OutputEnded);
    pdfPath_ = QStringLiteral("/dev/full");
    Child<QPushButton>(window, "cmdExportPdf")->click();
    ASSERT_TRUE(WaitUntil([&] { return ended.count() == 1; }));
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("61\r\nHubroManager\r\nThe PDF file /dev/full", 0), 0u)
        << boxes_.Boxes()[0].text;
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Hubro Manager");
    EXPECT_FALSE(window->Outputting());
    EXPECT_TRUE(Child<QPushButton>(window, "cmdExportPdf")->isEnabled());
}

TEST_F(ReportWindowTest, CancelAndClosingWhileLaidOutLeaveNoSpool) {
    const CRunParameters longRun = RunOf({int32_t{200000}, int32_t{0}}, {}, {}, QLocale::c(), "7");
    Windows().ShowReport("TestGeneratedList", longRun);
    CReportWindow* window = Windows().Window("TestGeneratedList");
    auto* progress = Child<QLabel>(window, "lblProgress");
    ASSERT_TRUE(WaitUntil([&] { return progress->text().contains(QStringLiteral("Pages:")); }));
    EXPECT_TRUE(Child<QPushButton>(window, "cmdCancel")->isVisible());
    Child<QPushButton>(window, "cmdCancel")->click();
    EXPECT_FALSE(window->Running());
    EXPECT_FALSE(window->Report());
    EXPECT_TRUE(WaitUntil([&] { return Spools() == 0; }));

    Windows().ShowReport("TestGeneratedList", longRun);
    ASSERT_TRUE(WaitUntil([&] { return progress->text().contains(QStringLiteral("Pages:")); }));
    window->close();
    EXPECT_FALSE(window->Running());
    EXPECT_TRUE(WaitUntil([&] { return Spools() == 0; }));
    // A new run while one is laid out stops the old one.
    Windows().ShowReport("TestGeneratedList", longRun);
    Windows().ShowReport("TestGeneratedList",
                         RunOf({int32_t{10}, int32_t{0}}, {}, {}, QLocale::c(), "7"));
    ASSERT_TRUE(WaitUntil([&] { return !window->Running(); }));
    ASSERT_TRUE(window->Report());
    EXPECT_EQ(window->Report()->PageCount(), 1);
    EXPECT_TRUE(WaitUntil([&] { return Spools() == 1; }));
    windows_.reset();
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ReportWindowTest, ADatabaseGoneShowsOneBoxAndNoPagesOfTheRunBefore) {
    CReportWindow* window = JobList();
    ASSERT_TRUE(window->Report());
    context_.SetDataSourceName("NoSuchDataSource");
    EXPECT_EQ(JobList(), window);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("-2147467259\r\n", 0), 0u) << boxes_.Boxes()[0].text;
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Hubro Manager");
    EXPECT_FALSE(window->Report());
    EXPECT_EQ(Child<QSpinBox>(window, "txtPage")->text(), QStringLiteral("0 of 0"));
    EXPECT_EQ(Spools(), 0);
}

TEST_F(ReportWindowTest, ValuesThatDoNotFitReachTheCallerBeforeAnyWindow) {
    try {
        Windows().ShowReport("TestJobList", RunOf({std::string("%"), kMarchStart}));
        ADD_FAILURE() << "showed the report";
    } catch (const manager::CDataError& error) {
        EXPECT_NE(error.Description().find("'EndDate'"), std::string::npos);
    }
    EXPECT_THROW(Windows().ShowReport("NoSuchReport", {}), manager::CDataError);
    EXPECT_EQ(Windows().Window("TestJobList"), nullptr);
    EXPECT_TRUE(host_.tracked.empty());
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// Printing end to end: the window's print path, the printer the dialog chose, a raw
// queue of a scheduler the test started; the document it received reads as the golden,
// in the report's orientation, whatever the printer's paper.
TEST_F(ReportWindowTest, PrintingReachesTheQueueAsTheGolden) {
    if (!vantor::testing::CupsServer::Available()) GTEST_SKIP() << "no cupsd here";
    vantor::testing::CupsServer cups;
    ASSERT_TRUE(cups.WaitReady());
    ASSERT_TRUE(cups.AddRawQueue("reports"));
    int askedPages = 0;
    options_.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    options_.dialogs.askPrinter = [&](QPrinter& printer, int pages, QWidget*) {
        askedPages = pages;
        printer.setPrinterName(QStringLiteral("reports"));
        return true;
    };
    CReportWindow* window = ShowAndWait(
        "TestTransactionList",
        RunOf({std::string("2024-04-01 00:00:00"), std::string("2024-04-30 23:59:59"), 60.0},
              QDate(2024, 4, 1), QDate(2024, 4, 30), options_.locale, "60"));
    ASSERT_TRUE(window->Report());
    QSignalSpy ended(window, &CReportWindow::OutputEnded);
    Child<QPushButton>(window, "cmdPrint")->click();
    ASSERT_TRUE(WaitUntil([&] { return ended.count() == 1; }));
    EXPECT_TRUE(ended.at(0).at(0).toBool());
    EXPECT_EQ(askedPages, 2);
    ASSERT_TRUE(cups.WaitJobDocument(1)) << support_test::ReadFile(cups.Log());
    const std::string document = out_.File("printed.pdf");
    std::filesystem::copy_file(cups.JobDocument(1), document);
    EXPECT_EQ(PdfText(document),
              support_test::ReadFile(GoldenFolder() + "/TestTransactionList.txt"));
    const auto info = vantor::testing::RunShell("pdfinfo '" + document + "'");
    double width = 0, height = 0;
    const size_t at = info.output.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info.output;
    ASSERT_EQ(std::sscanf(info.output.c_str() + at, "Page size: %lf x %lf", &width, &height), 2);
    EXPECT_GT(width, height);
}

// A PPD of a printer that prints on both sides, on A4 or Letter, and takes PDF as it is.
constexpr char kDuplexPpd[] = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "DUPLEX.PPD"
*Manufacturer: "Test"
*Product: "(Duplex)"
*ModelName: "Test Duplex"
*ShortNickName: "Test Duplex"
*NickName: "Test Duplex"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*cupsFilter: "application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea Letter/US Letter: "0 0 612 792"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
*OpenUI *Duplex/2-Sided Printing: PickOne
*OrderDependency: 10 AnySetup *Duplex
*DefaultDuplex: None
*Duplex None/Off: "<</Duplex false>>setpagedevice"
*Duplex DuplexNoTumble/Long Edge: "<</Duplex true/Tumble false>>setpagedevice"
*Duplex DuplexTumble/Short Edge: "<</Duplex true/Tumble true>>setpagedevice"
*CloseUI: *Duplex
)ppd";

// Print to file, as the print dialog offers it: the file is written as an export writes
// it, so an earlier file is replaced only by a whole one; a file that cannot be made beside
// it (a quota) is told and leaves it as it was, and so does Cancel.
TEST_F(ReportWindowTest, PrintingIntoAFileReplacesAnEarlierOneOnlyWhole) {
    const std::string earlier = "%PDF-1.4 last month's report\n";
    struct Case {
        const char* what;
        int failure;  // the error's number (the earlier file stays); 0 when printed
        const char* reason;
        bool cancelled = false;
    };
    const std::vector<Case> cases = {
        {"printed", 0, ""},
        {"a quota reached", 75, "Disk quota exceeded"},
        {"cancelled after the first page", 0, "", true},
    };
    const Case* current = nullptr;
    QPushButton* cancel = nullptr;
    const std::string path = out_.File("printed.pdf");
    options_.dialogs.askPrinter = [&](QPrinter& printer, int, QWidget*) {
        printer.setOutputFileName(QString::fromStdString(path));
        return true;
    };
    options_.dialogs.pagePrinted = [&](int page) {
        if (current->cancelled && page == 1) {
            QMetaObject::invokeMethod(
                cancel, [&cancel] { cancel->click(); }, Qt::BlockingQueuedConnection);
        }
    };
    CReportWindow* window = ShowAndWait(
        "TestGeneratedList", RunOf({int32_t{100}, int32_t{0}}, {}, {}, QLocale::c(), "7"));
    ASSERT_TRUE(window && window->Report());
    ASSERT_EQ(window->Report()->PageCount(), 3);
    cancel = Child<QPushButton>(window, "cmdCancel");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        current = &c;
        support_test::WriteFile(path, earlier);
        boxes_.Clear();
        std::optional<CNewFileOpener> previous;
        if (c.failure == 75) {
            previous = SetNewFileOpener([](const std::string&) {
                errno = EDQUOT;
                return -1;
            });
        }
        QSignalSpy ended(window, &CReportWindow::OutputEnded);
        Child<QPushButton>(window, "cmdPrint")->click();
        ASSERT_TRUE(WaitUntil([&] { return ended.count() == 1; }));
        if (previous) SetNewFileOpener(*previous);
        const bool printed = c.failure == 0 && !c.cancelled;
        EXPECT_EQ(ended.at(0).at(0).toBool(), printed);
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(out_.Path()))
            entries.push_back(entry.path().filename().string());
        EXPECT_EQ(entries, std::vector<std::string>{"printed.pdf"});
        if (printed) {
            EXPECT_NE(PdfText(path).find("Page 3(3)"), std::string::npos);
        } else {
            EXPECT_EQ(support_test::ReadFile(path), earlier);
        }
        if (c.failure) {
            ASSERT_EQ(boxes_.Boxes().size(), 1u);
            EXPECT_EQ(boxes_.Boxes()[0].text.rfind(std::to_string(c.failure) + "\r\n", 0), 0u);
            EXPECT_NE(boxes_.Boxes()[0].text.find(c.reason), std::string::npos)
                << boxes_.Boxes()[0].text;
        } else {
            EXPECT_TRUE(boxes_.Boxes().empty());
        }
    }
}

// While it lives, a print's temporary file is made as always but takes no byte, as in a
// full temporary folder.
class CFullTemporaryFolder {
public:
    CFullTemporaryFolder()
        : previous_(SetNewFileOpener([](const std::string& path) {
              const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
              const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
              if (fd >= 0 && full >= 0) ::dup3(full, fd, O_CLOEXEC);
              if (full >= 0) ::close(full);
              return fd;
          })) {}
    ~CFullTemporaryFolder() { SetNewFileOpener(previous_); }

private:
    CNewFileOpener previous_;
};

// A print is done when the print system took its job: a queue that takes it prints it, a
// stopped queue holds it; a queue that refuses jobs, or is gone since it was chosen, is
// told in one box with the scheduler's reason and leaves no job, and so is a temporary
// folder that does not take the pages. What the print dialog chose (copies, the pages, the
// paper, both sides, the print system's options) goes with the job. Cancel before the
// pages are handed over sends nothing, and the window says so; Cancel while they are
// handed over comes too late, and the window says that. No temporary file stays.
TEST_F(ReportWindowTest, APrintIsDoneOnlyWhenThePrintSystemTookItsJob) {
    if (!vantor::testing::CupsServer::Available()) GTEST_SKIP() << "no cupsd here";
    using vantor::testing::CupsServer;
    CupsServer cups;
    ASSERT_TRUE(cups.WaitReady());

    enum class CCancel { None, AfterFirstPage, WhileHandedOver };
    struct Case {
        const char* queue;
        const char* ppd;                                              // nullptr: a raw queue
        std::function<bool(CupsServer&, const std::string&)> before;  // the queue's state
        bool removedOnceChosen;
        bool bothSidesOnLetter;    // else one side on the queue's own paper
        const char* failure;       // the reason the box gives, or part of it; nullptr: printed
        int jobState;              // of the one job once the scheduler is done with it
        bool wholeReport = false;  // else page 2 alone
        CCancel cancel = CCancel::None;
        bool fullFolder = false;
        const char* notice = nullptr;  // what the window's progress line says at the end
    };
    const std::vector<Case> cases = {
        {"taking", nullptr, {}, false, false, nullptr, IPP_JSTATE_COMPLETED},
        {"stopped", nullptr, [](CupsServer& c, const std::string& q) { return c.Stop(q); }, false,
         false, nullptr, IPP_JSTATE_PENDING},
        {"duplex", kDuplexPpd, {}, false, true, nullptr, IPP_JSTATE_COMPLETED},
        {"refusing", nullptr,
         [](CupsServer& c, const std::string& q) { return c.SetAccepting(q, false); }, false, false,
         "is not accepting jobs. (server-error-not-accepting-jobs)", 0},
        {"removed", nullptr, {}, true, false, "", 0},
        {"full",
         nullptr,
         {},
         false,
         false,
         "No space left on device",
         0,
         false,
         CCancel::None,
         true},
        {"cancelled",
         nullptr,
         {},
         false,
         false,
         nullptr,
         0,
         true,
         CCancel::AfterFirstPage,
         false,
         "The print was cancelled; nothing was sent to the printer"},
        {"late",
         nullptr,
         {},
         false,
         false,
         nullptr,
         IPP_JSTATE_COMPLETED,
         true,
         CCancel::WhileHandedOver,
         false,
         "The print could not be cancelled: the report was already sent"},
    };
    const Case* current = nullptr;
    QPushButton* cancel = nullptr;
    // The user's click on Cancel, from the printing thread at the moment the case asks for.
    const auto clickCancel = [&cancel] {
        QMetaObject::invokeMethod(
            cancel, [&cancel] { cancel->click(); }, Qt::BlockingQueuedConnection);
    };
    options_.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    options_.dialogs.askPrinter = [&](QPrinter& printer, int, QWidget*) {
        printer.setPrinterName(QString::fromLatin1(current->queue));
        printer.setCopyCount(2);
        if (!current->wholeReport) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(2, 2);
        }
        if (current->bothSidesOnLetter) {
            printer.setPageSize(QPageSize(QPageSize::Letter));
            printer.setDuplex(QPrinter::DuplexLongSide);
            // Two pages on each side, as the print dialog keeps the print system's options.
            printer.printEngine()->setProperty(QPrintEngine::PrintEnginePropertyKey(0xfe00),
                                               QStringList{"number-up", "2"});
        }
        if (current->removedOnceChosen) {
            EXPECT_TRUE(cups.RemoveQueue(current->queue));
        }
        return true;
    };
    options_.dialogs.pagePrinted = [&](int page) {
        if (current->cancel == CCancel::AfterFirstPage && page == 1) clickCancel();
    };
    options_.dialogs.handingOver = [&] {
        if (current->cancel == CCancel::WhileHandedOver) clickCancel();
    };
    CReportWindow* window = ShowAndWait(
        "TestTransactionList",
        RunOf({std::string("2024-04-01 00:00:00"), std::string("2024-04-30 23:59:59"), 60.0},
              QDate(2024, 4, 1), QDate(2024, 4, 30), options_.locale, "60"));
    ASSERT_TRUE(window && window->Report());
    ASSERT_EQ(window->Report()->PageCount(), 2);
    cancel = Child<QPushButton>(window, "cmdCancel");
    auto* progress = Child<QLabel>(window, "lblProgress");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        current = &c;
        ASSERT_TRUE(c.ppd ? cups.AddPpdQueue(c.queue, c.ppd) : cups.AddRawQueue(c.queue));
        if (c.before) {
            ASSERT_TRUE(c.before(cups, c.queue));
        }
        boxes_.Clear();
        std::optional<CFullTemporaryFolder> full;
        if (c.fullFolder) full.emplace();
        QSignalSpy ended(window, &CReportWindow::OutputEnded);
        Child<QPushButton>(window, "cmdPrint")->click();
        ASSERT_TRUE(WaitUntil([&] { return ended.count() == 1; }));
        full.reset();
        EXPECT_EQ(ended.at(0).at(0).toBool(),
                  c.failure == nullptr && c.cancel != CCancel::AfterFirstPage);
        EXPECT_FALSE(window->Outputting());
        EXPECT_TRUE(Child<QPushButton>(window, "cmdPrint")->isEnabled());
        EXPECT_TRUE(std::filesystem::is_empty(spools_.Path()));
        EXPECT_EQ(progress->isVisible(), c.notice != nullptr);
        if (c.notice) {
            EXPECT_EQ(progress->text().toStdString(), c.notice);
        }
        EXPECT_FALSE(cancel->isVisible());
        if (c.failure) {
            EXPECT_TRUE(cups.Jobs(c.queue).empty());
            ASSERT_EQ(boxes_.Boxes().size(), 1u);
            const std::string text = boxes_.Boxes()[0].text;
            EXPECT_EQ(text.rfind("482\r\nHubroManager\r\nThe printer " + std::string(c.queue) +
                                     " cannot print the report: ",
                                 0),
                      0u)
                << text;
            EXPECT_NE(text.find(c.failure), std::string::npos) << text;
            EXPECT_FALSE(text.ends_with(": ")) << text;
            continue;
        }
        EXPECT_TRUE(boxes_.Boxes().empty());
        if (c.cancel == CCancel::AfterFirstPage) {
            // Nothing reaches the scheduler, now or later.
            manager_test::ProcessEvents(200);
            EXPECT_TRUE(cups.Jobs(c.queue).empty());
            continue;
        }
        std::vector<CupsServer::Job> jobs;
        ASSERT_TRUE(WaitUntil([&] {
            jobs = cups.Jobs(c.queue);
            return jobs.size() == 1 && jobs[0].state == c.jobState;
        })) << (jobs.empty() ? 0 : jobs[0].state);
        EXPECT_EQ(jobs[0].copies, 2);
        if (c.bothSidesOnLetter) {
            EXPECT_EQ(jobs[0].sides, "two-sided-long-edge");
            EXPECT_EQ(jobs[0].media, "Letter");
            EXPECT_EQ(jobs[0].numberUp, 2);
        }
        // The pages chosen, and only those (a stopped queue has not printed them yet).
        if (c.jobState != IPP_JSTATE_COMPLETED) continue;
        ASSERT_TRUE(cups.WaitJobDocument(jobs[0].id)) << support_test::ReadFile(cups.Log());
        const std::string document = out_.File(std::string(c.queue) + ".pdf");
        std::filesystem::copy_file(cups.JobDocument(jobs[0].id), document);
        const std::string text = PdfText(document);
        EXPECT_NE(text.find("Page 2(2)"), std::string::npos) << text;
        EXPECT_EQ(text.find("Page 1(2)") != std::string::npos, c.wholeReport) << text;
    }
}

}  // namespace
