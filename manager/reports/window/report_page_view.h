#pragma once
// The pages of a rendering, one under the other on a grey ground, at a zoom: the whole
// page, the page's width or true size. Only the pages in sight are painted, each read
// from the spool when it comes into view, so a report of any length shows at once.

#include <QAbstractScrollArea>
#include <memory>

#include "manager/reports/layout_pass.h"

namespace manager::reports {

enum class CZoom { WholePage, PageWidth, TrueSize };

class CReportPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CReportPageView(QWidget* parent = nullptr);

    void SetReport(std::shared_ptr<const CRenderedReport> report);
    void Clear() { SetReport(nullptr); }
    const std::shared_ptr<const CRenderedReport>& Report() const { return report_; }

    void SetZoom(CZoom zoom);
    CZoom Zoom() const { return zoom_; }
    // Screen pixels per twip at the zoom.
    double Scale() const;

    int PageCount() const { return report_ ? report_->PageCount() : 0; }
    // The page in sight (1-based; 0 without pages).
    int CurrentPage() const;
    void GoToPage(int page);

signals:
    void CurrentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int PageTop(int index) const;  // content pixels
    int PageHeight() const;
    int PageWidth() const;
    void UpdateScrollBars();

    std::shared_ptr<const CRenderedReport> report_;
    CZoom zoom_ = CZoom::PageWidth;
    int lastPage_ = 0;
};

}  // namespace manager::reports
