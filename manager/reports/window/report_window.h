#pragma once
// One report's window, beside the manager's main window: the pages of its last run at a
// zoom, the page buttons and page box ("3 of 12"), Print… and Export PDF…, and the
// progress of a run being laid out with its Cancel. The layout pass, printing and the
// export run on worker threads, so the manager and its other windows stay usable; the
// window hears of them through queued calls. Closing the window stops a run and lets
// its pages go; the window itself is kept for the report's next showing.

#include <QLocale>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "manager/reports/layout_pass.h"
#include "manager/reports/window/report_dialogs.h"
#include "manager/reports/window/report_page_view.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace manager {
struct CErrorInfo;
}

namespace manager::reports {

class CReportWindow : public QWidget {
    Q_OBJECT
public:
    CReportWindow(std::string report, CReportDialogs dialogs, QWidget* parent = nullptr);
    ~CReportWindow() override;

    const std::string& ReportName() const { return report_; }

    // Starts laying out a run whose set-up is done: a run still going is stopped, the
    // pages of the last run go, the caption and icon become the set-up's; the window is
    // shown and raised.
    void StartRun(CReportJob job);
    bool Running() const { return run_ != nullptr; }
    void CancelRun();

    // The pages shown (nothing while a run is laid out, after a failure, when closed).
    const std::shared_ptr<const CRenderedReport>& Report() const { return view_->Report(); }
    CReportPageView& View() { return *view_; }
    int CurrentPage() const { return view_->CurrentPage(); }
    void GoToPage(int page);
    void SetZoom(CZoom zoom);

    // Print… and Export PDF…: the question, then the output on a worker thread.
    void Print();
    void ExportPdf();
    bool Outputting() const { return output_ != nullptr; }

signals:
    // A run ended: laid out, failed (after its box) or stopped.
    void RunEnded();
    // A print or export ended; `done` is false when it failed or was stopped before the
    // print system had the print.
    void OutputEnded(bool done);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct CWorker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    };
    template <class F>
    std::unique_ptr<CWorker> StartWorker(const char* name, F work);
    void Retire(std::unique_ptr<CWorker> worker);
    void PruneRetired();

    void RunFinished(uint64_t generation, std::shared_ptr<const CRenderedReport> report);
    void RunFailed(uint64_t generation, const CErrorInfo& error);
    void RunProgress(uint64_t generation, const CPassProgress& progress);
    // What an output tells when it ends: whether it was done, and a line for the window.
    struct COutputEnd {
        bool done = false;
        QString notice;
    };
    void OutputFinished(const COutputEnd& end, const CErrorInfo* error);
    void StartOutput(const QString& what, std::function<COutputEnd(std::stop_token)> output);
    void ShowPageNumber(int page);
    void UpdateControls();

    std::string report_;
    CReportDialogs dialogs_;
    std::string temporaryFolder_;  // the runs' spool folder, which a print's file shares
    bool notice_ = false;          // the progress line tells how an output ended
    CReportPageView* view_;
    QPushButton* first_;
    QPushButton* previous_;
    QSpinBox* page_;
    QPushButton* next_;
    QPushButton* last_;
    QComboBox* zoom_;
    QPushButton* print_;
    QPushButton* export_;
    QLabel* progress_;
    QPushButton* cancel_;

    uint64_t generation_ = 0;
    std::unique_ptr<CWorker> run_;
    std::unique_ptr<CWorker> output_;
    std::vector<std::unique_ptr<CWorker>> retired_;
};

}  // namespace manager::reports
