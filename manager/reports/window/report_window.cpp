/*
 * Drives one report window from the GUI thread. StartRun hands a layout pass to a worker thread,
 * and Print and ExportPdf hand an output to a second worker. Each worker is a CWorker whose
 * std::jthread is asked to stop and is joined when it is destroyed. Workers reach the window only
 * through queued calls, so its widgets are changed on the GUI thread. A run's posts carry the
 * generation it started under, and StartRun and CancelRun bump generation_, so a stopped run's
 * posts are dropped; stopped workers wait in retired_ until their done flag lets PruneRetired
 * destroy them.
 */
#include "manager/reports/window/report_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "manager/reports/report_connection.h"
#include "manager/reports/report_output.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/error_box.h"
#include "manager/shell/form_support.h"
#include "platform/odbc/db_error.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"

namespace manager::reports {
namespace {

// Progress reaches the window at most this often.
constexpr int64_t kProgressIntervalMs = 100;

// Makes a fixed-size button under the given object name, with autoDefault off so that taking focus
// does not make it act as a default button.
QPushButton* Button(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// Builds the page bar, the view and the status line top to bottom, then wires them. The zoom box
// is set to index 1, Page width, before its signal is connected, so the view is not told of that
// first choice.
CReportWindow::CReportWindow(std::string report, CReportDialogs dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), report_(std::move(report)), dialogs_(std::move(dialogs)) {
    setObjectName(QString::fromStdString(report_));
    view_ = new CReportPageView(this);
    view_->setObjectName(QStringLiteral("picPages"));
    first_ = Button("cmdFirst", QStringLiteral("|<"), this);
    previous_ = Button("cmdPrevious", QStringLiteral("<"), this);
    page_ = new QSpinBox(this);
    page_->setObjectName(QStringLiteral("txtPage"));
    // Without keyboard tracking, valueChanged fires when the typed number is committed, not for
    // each digit, so typing 12 does not first jump to page 1.
    page_->setKeyboardTracking(false);
    page_->setMinimumWidth(TwipsToPixels(1400, this));
    next_ = Button("cmdNext", QStringLiteral(">"), this);
    last_ = Button("cmdLast", QStringLiteral(">|"), this);
    zoom_ = new QComboBox(this);
    zoom_->setObjectName(QStringLiteral("cboZoom"));
    zoom_->addItem(QStringLiteral("Whole page"), static_cast<int>(CZoom::WholePage));
    zoom_->addItem(QStringLiteral("Page width"), static_cast<int>(CZoom::PageWidth));
    zoom_->addItem(QStringLiteral("100 %"), static_cast<int>(CZoom::TrueSize));
    zoom_->setCurrentIndex(1);
    print_ = Button("cmdPrint", QStringLiteral("Print..."), this);
    export_ = Button("cmdExportPdf", QStringLiteral("Export PDF..."), this);
    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("lblProgress"));
    cancel_ = Button("cmdCancel", QStringLiteral("Cancel"), this);

    auto* bar = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{first_, previous_, page_, next_, last_, zoom_,
                                                      print_, export_}) {
        bar->addWidget(w);
    }
    bar->addStretch(1);
    // The progress of a run or an output, with its Cancel, on a line of its own under the
    // pages: beside the buttons it made the window wider than a small screen.
    auto* status = new QHBoxLayout;
    status->addWidget(progress_);
    status->addWidget(cancel_);
    status->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(bar);
    layout->addWidget(view_, 1);
    layout->addLayout(status);

    // Previous and Next work from the view's current page and Last from its page count, all
    // through GoToPage.
    connect(first_, &QPushButton::clicked, this, [this] { GoToPage(1); });
    connect(previous_, &QPushButton::clicked, this, [this] { GoToPage(CurrentPage() - 1); });
    connect(next_, &QPushButton::clicked, this, [this] { GoToPage(CurrentPage() + 1); });
    connect(last_, &QPushButton::clicked, this, [this] { GoToPage(view_->PageCount()); });
    // ShowPageNumber blocks this signal when it sets the box, so only user edits get here; a value
    // equal to the page shown is skipped.
    connect(page_, &QSpinBox::valueChanged, this, [this](int page) {
        if (page != CurrentPage()) GoToPage(page);
    });
    connect(zoom_, &QComboBox::currentIndexChanged, this,
            [this] { view_->SetZoom(static_cast<CZoom>(zoom_->currentData().toInt())); });
    connect(print_, &QPushButton::clicked, this, &CReportWindow::Print);
    connect(export_, &QPushButton::clicked, this, &CReportWindow::ExportPdf);
    // A run is stopped at once. An output is only asked to stop and stays in output_ until its
    // worker posts OutputFinished, so Print and Export stay disabled meanwhile.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (run_) {
            CancelRun();
        } else if (output_) {
            output_->thread.request_stop();
        }
    });
    connect(view_, &CReportPageView::CurrentPageChanged, this, &CReportWindow::ShowPageNumber);
    resize(TwipsToPixels(12000, this), TwipsToPixels(10000, this));
    // With no pages and no worker, this disables the page controls, Print and Export, and hides
    // the progress line and Cancel.
    UpdateControls();
}

// Each reset destroys a std::jthread, which asks its thread to stop and joins it, so the GUI
// thread waits here until a pass or output notices the stop.
CReportWindow::~CReportWindow() {
    // The workers post to this window: they end before it does.
    run_.reset();
    output_.reset();
    retired_.clear();
}

// The thread keeps its own copy of the shared done flag and sets it only after work returns, which
// is after work's last queued post. This lets PruneRetired pick out ended threads without joining
// live ones.
template <class F>
std::unique_ptr<CReportWindow::CWorker> CReportWindow::StartWorker(const char* name, F work) {
    auto worker = std::make_unique<CWorker>();
    worker->thread = platform::StartThread(
        name, [work = std::move(work), done = worker->done](std::stop_token stop) mutable {
            work(stop);
            done->store(true);
        });
    return worker;
}

// Parks the stopped worker instead of destroying it, because destroying a jthread joins and would
// hold the GUI thread until the pass or output notices the stop. A null worker, when nothing was
// running, is ignored.
void CReportWindow::Retire(std::unique_ptr<CWorker> worker) {
    if (!worker) return;
    worker->thread.request_stop();
    retired_.push_back(std::move(worker));
}

// Destroys only the workers whose done flag is set; they have returned from work, so the join has
// little left to wait for.
void CReportWindow::PruneRetired() {
    std::erase_if(retired_, [](const std::unique_ptr<CWorker>& w) { return w->done->load(); });
}

// The old run is retired and the view cleared before generation_ is bumped, so whatever the old
// worker still posts carries a stale number. The caption, icon and spool folder are read before
// the job moves into the worker.
void CReportWindow::StartRun(CReportJob job) {
    PruneRetired();
    Retire(std::move(run_));
    view_->Clear();
    const uint64_t generation = ++generation_;
    setWindowTitle(QString::fromStdString(job.setup.caption));
    setWindowIcon(job.setup.icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(job.setup.icon)));
    temporaryFolder_ = job.spoolFolder;
    // A notice left by the last print or export is dropped, so the progress line now tells of this
    // run.
    notice_ = false;
    progress_->setText(QStringLiteral("Laying out the report..."));

    run_ = StartWorker("Report layout", [this, generation,
                                         job = std::move(job)](std::stop_token stop) {
        std::shared_ptr<const CRenderedReport> report;
        std::string dbmsName;
        // After a post at time t, callbacks at t+30 and t+90 ms are skipped and one at t+130 ms
        // posts.
        int64_t lastPost = 0;
        CErrorInfo error;
        // RunGuarded reports failure through its result and error rather than letting it leave the
        // thread. dbmsName, filled once the connection opens, is handed to it as well.
        const bool ok = RunGuarded(
            [&] {
                platform::odbc::Connection connection = OpenReportConnection(job.connectionText);
                dbmsName = connection.DbmsName();
                report = RunLayoutPass(job, connection, stop, [&](const CPassProgress& progress) {
                    if (platform::NowMs() - lastPost < kProgressIntervalMs) return;
                    lastPost = platform::NowMs();
                    // progress is copied into the queued call, so the GUI thread reads its own
                    // copy while the pass goes on.
                    QMetaObject::invokeMethod(
                        this, [this, generation, progress] { RunProgress(generation, progress); },
                        Qt::QueuedConnection);
                });
            },
            error, dbmsName);
        // One of RunFinished or RunFailed is posted for each pass, whether or not it was stopped.
        // The generation check there drops those from a retired run.
        if (ok) {
            QMetaObject::invokeMethod(
                this, [this, generation, report] { RunFinished(generation, report); },
                Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(
                this, [this, generation, error] { RunFailed(generation, error); },
                Qt::QueuedConnection);
        }
    });
    UpdateControls();
    // Each run restores, shows, keeps on screen and raises the window, even after a close has
    // hidden it.
    if (isMinimized()) showNormal();
    show();
    KeepWithinScreen(*this);
    raise();
    activateWindow();
}

// With no run going, this still bumps the generation and emits RunEnded. RunEnded comes at once,
// not when the stopped thread returns.
void CReportWindow::CancelRun() {
    ++generation_;  // whatever the stopped run still posts is old news
    Retire(std::move(run_));
    UpdateControls();
    emit RunEnded();
}

// Stale progress is dropped so that it cannot overwrite the new run's line.
void CReportWindow::RunProgress(uint64_t generation, const CPassProgress& progress) {
    if (generation != generation_) return;
    progress_->setText(
        QStringLiteral("Rows: %1  Pages: %2").arg(progress.rows).arg(progress.pages));
}

// Prunes before the generation check, so late posts from cancelled runs still clean up. The
// posting worker sets done only after this post, so it may be pruned later instead. Retire rather
// than reset keeps the GUI thread from joining in that gap.
void CReportWindow::RunFinished(uint64_t generation,
                                std::shared_ptr<const CRenderedReport> report) {
    PruneRetired();
    if (generation != generation_) return;
    Retire(std::move(run_));
    // A stopped pass gives no pages.
    if (report) view_->SetReport(std::move(report));
    UpdateControls();
    emit RunEnded();
}

// The controls are updated before ShowErrorBox, so Cancel is already hidden when the box appears
// unless an output is going.
void CReportWindow::RunFailed(uint64_t generation, const CErrorInfo& error) {
    PruneRetired();
    if (generation != generation_) return;
    Retire(std::move(run_));
    UpdateControls();
    ShowErrorBox(error);
    emit RunEnded();
}

// The view decides where it lands; the box then shows the view's page, not the number asked for.
void CReportWindow::GoToPage(int page) {
    view_->GoToPage(page);
    ShowPageNumber(view_->CurrentPage());
}

// Selecting the matching item makes the index signal pass the zoom to the view. Asking for the
// zoom already shown emits nothing.
void CReportWindow::SetZoom(CZoom zoom) {
    zoom_->setCurrentIndex(zoom_->findData(static_cast<int>(zoom)));
}

// With 12 pages and page 3, the box reads 3 of 12 and allows 1 to 12. With no pages, the range is
// 0 to 0. The blocker keeps setRange and setValue from firing valueChanged back into GoToPage.
void CReportWindow::ShowPageNumber(int page) {
    const QSignalBlocker block(page_);
    const int pages = view_->PageCount();
    page_->setRange(pages > 0 ? 1 : 0, pages);
    page_->setSuffix(QStringLiteral(" of %1").arg(pages));
    page_->setValue(page);
    UpdateControls();
}

// A current page of 0 means nothing is shown. On page 12 of 12, First and Previous are on and Next
// and Last are off; on page 1 of 1, all four are off. The progress line stays visible after an
// output while notice_ holds its notice.
void CReportWindow::UpdateControls() {
    const int pages = view_->PageCount();
    const int page = view_->CurrentPage();
    first_->setEnabled(page > 1);
    previous_->setEnabled(page > 1);
    next_->setEnabled(page > 0 && page < pages);
    last_->setEnabled(page > 0 && page < pages);
    page_->setEnabled(pages > 0);
    print_->setEnabled(pages > 0 && !output_);
    export_->setEnabled(pages > 0 && !output_);
    const bool busy = run_ || output_;
    progress_->setVisible(busy || notice_);
    cancel_->setVisible(busy);
}

// Print and ExportPdf return early while output_ is set, so output_ is never replaced here while a
// worker holds it.
void CReportWindow::StartOutput(const QString& what,
                                std::function<COutputEnd(std::stop_token)> output) {
    notice_ = false;
    progress_->setText(what);
    output_ =
        StartWorker("Report output", [this, output = std::move(output)](std::stop_token stop) {
            COutputEnd end;
            CErrorInfo error;
            const bool ok = RunGuarded([&] { end = output(stop); }, error);
            // On failure end is reset, giving done false and no notice whatever the output had
            // produced.
            if (!ok) end = {};
            QMetaObject::invokeMethod(
                this, [this, end, ok, error] { OutputFinished(end, ok ? nullptr : &error); },
                Qt::QueuedConnection);
        });
    UpdateControls();
}

// An empty notice hides the progress line once nothing runs. A notice stays until the next run,
// output or close clears notice_.
void CReportWindow::OutputFinished(const COutputEnd& end, const CErrorInfo* error) {
    output_.reset();  // its thread has posted this and ends
    notice_ = !end.notice.isEmpty();
    if (notice_) progress_->setText(end.notice);
    UpdateControls();
    if (error) ShowErrorBox(*error);
    emit OutputEnded(end.done);
}

// Returns without output when there are no pages, while an output runs, when no printer question
// is configured, or when the user declines it.
void CReportWindow::Print() {
    const std::shared_ptr<const CRenderedReport> report = Report();
    if (!report || output_ || !dialogs_.askPrinter) return;
    // The printer is shared so the worker's call keeps it alive after this method returns;
    // orientation follows the report.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageOrientation(report->landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer->setDocName(windowTitle());
    if (!dialogs_.askPrinter(*printer, report->PageCount(), this)) return;
    CPrintRun run;
    // Only an explicit page range sets from and to; otherwise the CPrintRun defaults stay.
    if (printer->printRange() == QPrinter::PageRange) {
        run.from = printer->fromPage();
        run.to = printer->toPage();
    }
    run.temporaryFolder = temporaryFolder_;
    run.pagePainted = dialogs_.pagePrinted;
    run.handingOver = dialogs_.handingOver;
    StartOutput(QStringLiteral("Printing..."), [report, printer, run](std::stop_token stop) {
        // Printed ends done with no notice, and Cancelled ends not done. SentThoughCancelled
        // counts as done, since the print system already has it, with a notice that the cancel
        // came too late.
        switch (PrintReport(*report, *printer, run, stop)) {
            case CPrintEnd::Printed:
                return COutputEnd{true, {}};
            case CPrintEnd::Cancelled:
                return COutputEnd{
                    false,
                    QStringLiteral("The print was cancelled; nothing was sent to the printer")};
            case CPrintEnd::SentThoughCancelled:
                break;
        }
        return COutputEnd{
            true, QStringLiteral("The print could not be cancelled: the report was already sent")};
    });
}

void CReportWindow::ExportPdf() {
    const std::shared_ptr<const CRenderedReport> report = Report();
    if (!report || output_ || !dialogs_.askPdfFile) return;
    // The file question is offered the report name plus .pdf, so StockRpt suggests StockRpt.pdf.
    // An empty path means no file was chosen.
    const QString path = dialogs_.askPdfFile(QString::fromStdString(report_) + ".pdf", this);
    if (path.isEmpty()) return;
    StartOutput(QStringLiteral("Writing the PDF file..."), [report, path](std::stop_token stop) {
        return COutputEnd{WritePdf(*report, path, stop), {}};
    });
}

// A run still going is stopped first so that its late posts are ignored; an output is left
// running. The widget is not deleted by the close, so the next showing reuses it.
void CReportWindow::closeEvent(QCloseEvent* event) {
    if (run_) CancelRun();
    // The pages go; a print or export still going keeps them until it ends.
    view_->Clear();
    notice_ = false;
    UpdateControls();
    event->accept();
}

}  // namespace manager::reports
