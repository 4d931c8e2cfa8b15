#include "manager/reports/report_output.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "manager/reports/report_painter.h"
#include "manager/shell/data/data_error.h"

namespace manager::reports {
namespace {

constexpr long kErrFileAccess = 75;
constexpr long kErrPrinter = 482;  // the system's "Printer error"
constexpr double kTwipsPerInch = 1440.0;

QPageLayout::Orientation Orientation(const CRenderedReport& report) {
    return report.landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

}  // namespace

double FitScale(const CRenderedReport& report, double paperWidth, double paperHeight) {
    return std::min({1.0, paperWidth / report.paperWidth, paperHeight / report.paperHeight});
}

bool WritePdf(const CRenderedReport& report, const QString& path, std::stop_token stop) {
    bool finished = false;
    {
        QPdfWriter writer(path);
        writer.setResolution(static_cast<int>(kTwipsPerInch));
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), Orientation(report), QMarginsF()));
        writer.setCreator(QStringLiteral("Hubro Manager"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            throw CDataError({kErrFileAccess, kErrorSource,
                              "The PDF file " + path.toStdString() + " cannot be written"});
        }
        const int pages = report.PageCount();
        for (int page = 0; page < pages && !stop.stop_requested(); ++page) {
            if (page > 0) writer.newPage();
            painter.setTransform(PaperTransform(writer));
            PaintPage(painter, report, page);
        }
        finished = !stop.stop_requested();
        painter.end();
    }
    if (!finished) QFile::remove(path);
    return finished;
}

bool PrintReport(const CRenderedReport& report, QPrinter& printer, int from, int to,
                 std::stop_token stop) {
    const int pages = report.PageCount();
    if (from <= 0) from = 1;
    if (to <= 0 || to > pages) to = pages;
    printer.setPageOrientation(Orientation(report));
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer)) {
        throw CDataError(
            {kErrPrinter, kErrorSource,
             "The printer " + printer.printerName().toStdString() + " cannot print the report"});
    }
    // Printable area aside, the paper in twips decides the scale.
    const QRectF paper = printer.paperRect(QPrinter::Inch);
    const double scale =
        FitScale(report, paper.width() * kTwipsPerInch, paper.height() * kTwipsPerInch);
    for (int page = from; page <= to && !stop.stop_requested(); ++page) {
        if (page > from) printer.newPage();
        painter.setTransform(PaperTransform(printer, {}, scale));
        PaintPage(painter, report, page - 1);
    }
    const bool finished = !stop.stop_requested();
    if (!finished) printer.abort();
    painter.end();
    return finished;
}

QImage RenderPageImage(const CRenderedReport& report, int index, double dotsPerInch) {
    const double pixelsPerTwip = dotsPerInch / kTwipsPerInch;
    QImage image(static_cast<int>(std::lround(report.paperWidth * pixelsPerTwip)),
                 static_cast<int>(std::lround(report.paperHeight * pixelsPerTwip)),
                 QImage::Format_ARGB32_Premultiplied);
    const int dotsPerMeter = static_cast<int>(std::lround(dotsPerInch / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setTransform(PaperTransform(image));
    PaintPage(painter, report, index);
    return image;
}

}  // namespace manager::reports
