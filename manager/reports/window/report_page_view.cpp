/*
 * Lays the pages out in one column in content pixels, each PageHeight high with kGap around it,
 * and maps the scroll bars onto that column. paintEvent draws only from the first page the scroll
 * offset reaches until a page starts below the view. Every size derives from Scale, so after a
 * zoom or resize UpdateScrollBars must run before GoToPage. lastPage_ holds the page last
 * announced, so CurrentPageChanged fires only on a change.
 */
#include "manager/reports/window/report_page_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "manager/reports/report_painter.h"

namespace manager::reports {
namespace {

constexpr int kGap = 12;  // pixels around and between pages
constexpr double kTwipsPerInch = 1440.0;

}  // namespace

CReportPageView::CReportPageView(QWidget* parent) : QAbstractScrollArea(parent) {
    // paintEvent fills the whole exposed area itself, so Qt's own background fill is switched off.
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
}

void CReportPageView::SetReport(std::shared_ptr<const CRenderedReport> report) {
    report_ = std::move(report);
    lastPage_ = 0;
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    const int page = CurrentPage();
    lastPage_ = page;
    // Sent even for an empty report (page 0), so listeners always hear of the new report.
    emit CurrentPageChanged(page);
}

void CReportPageView::SetZoom(CZoom zoom) {
    const int page = CurrentPage();
    zoom_ = zoom;
    UpdateScrollBars();
    // The content height changes with the zoom, so the page in view before is scrolled back to
    // after.
    if (page > 0) GoToPage(page);
    viewport()->update();
}

double CReportPageView::Scale() const {
    if (!report_) return 1.0;
    // At true size a twip is logicalDpiX/1440 pixels, so at 96 dpi a page 12240 twips wide is 816
    // pixels wide.
    const double trueSize = logicalDpiX() / kTwipsPerInch;
    // Leaves kGap on each side and never drops below 1, so a collapsed viewport still yields a
    // positive scale.
    const double width = std::max(1, viewport()->width() - 2 * kGap);
    const double height = std::max(1, viewport()->height() - 2 * kGap);
    switch (zoom_) {
        case CZoom::TrueSize:
            return trueSize;
        case CZoom::PageWidth:
            return width / report_->paperWidth;
        case CZoom::WholePage:
            // WholePage takes the smaller of the two fits, so the whole page fits both ways.
            return std::min(width / report_->paperWidth, height / report_->paperHeight);
    }
    return trueSize;
}

int CReportPageView::PageHeight() const {
    return report_ ? static_cast<int>(std::lround(report_->paperHeight * Scale())) : 0;
}

int CReportPageView::PageWidth() const {
    return report_ ? static_cast<int>(std::lround(report_->paperWidth * Scale())) : 0;
}

int CReportPageView::PageTop(int index) const {
    // Page i starts after i pages and i+1 gaps: with a height of 1000, index 1 starts at
    // 12+1012=1024.
    return kGap + index * (PageHeight() + kGap);
}

void CReportPageView::UpdateScrollBars() {
    const int pages = PageCount();
    // PageTop(pages) is the end of the last page plus the gap below it.
    const int contentHeight = pages > 0 ? PageTop(pages) : 0;
    const int contentWidth = pages > 0 ? PageWidth() + 2 * kGap : 0;
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(1, PageHeight() / 20));
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

int CReportPageView::CurrentPage() const {
    const int pages = PageCount();
    if (pages == 0) return 0;
    // The page that holds the line a third down the view.
    const int y = verticalScrollBar()->value() + viewport()->height() / 3;
    // With a height of 1000 and the third line at y=1500, (1500-6)/1012 gives index 1, which is
    // page 2. The clamp keeps the index within the pages.
    const int index = std::clamp((y - kGap / 2) / (PageHeight() + kGap), 0, pages - 1);
    return index + 1;
}

void CReportPageView::GoToPage(int page) {
    const int pages = PageCount();
    if (pages == 0) return;
    page = std::clamp(page, 1, pages);
    // Places the page's top kGap below the view's top edge.
    verticalScrollBar()->setValue(PageTop(page - 1) - kGap);
    // If setValue scrolled, scrollContentsBy has already announced the page, and this check keeps
    // it from being announced twice.
    if (CurrentPage() != lastPage_) {
        lastPage_ = CurrentPage();
        emit CurrentPageChanged(lastPage_);
    }
}

void CReportPageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Dark));
    const int pages = PageCount();
    if (pages == 0) return;
    const double scale = Scale();
    const int height = PageHeight();
    // A page narrower than the view is centred; a wider one starts at kGap. Either way it is
    // shifted by the horizontal scroll.
    const int left =
        std::max(kGap, (viewport()->width() - PageWidth()) / 2) - horizontalScrollBar()->value();
    const int scrolled = verticalScrollBar()->value();
    // The first page whose slot can reach the view's top; pages above it are skipped.
    const int first = std::max(0, (scrolled - kGap) / (height + kGap));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (int index = first; index < pages; ++index) {
        const int top = PageTop(index) - scrolled;
        if (top > viewport()->height()) break;
        const QRect paper(left, top, PageWidth(), height);
        painter.fillRect(paper, Qt::white);
        painter.save();
        painter.setClipRect(paper);
        // Puts the origin at the paper's top-left corner and scales twips to pixels, so PaintPage
        // draws in twips; the clip keeps its drawing on the paper.
        QTransform transform;
        transform.translate(paper.left(), paper.top());
        transform.scale(scale, scale);
        painter.setTransform(transform);
        PaintPage(painter, *report_, index);
        painter.restore();
    }
}

void CReportPageView::resizeEvent(QResizeEvent* event) {
    const int page = CurrentPage();
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    // At true size the scale does not follow the view, so the scroll bars keep the position. The
    // other zooms rescale and return to the page that was in view.
    if (page > 0 && zoom_ != CZoom::TrueSize) GoToPage(page);
}

void CReportPageView::scrollContentsBy(int, int) {
    viewport()->update();
    const int page = CurrentPage();
    if (page != lastPage_) {
        lastPage_ = page;
        emit CurrentPageChanged(page);
    }
}

}  // namespace manager::reports
