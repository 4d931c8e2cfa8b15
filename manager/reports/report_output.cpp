#include "manager/reports/report_output.h"

#include <cups/cups.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <memory>

#include "manager/reports/export_target.h"
#include "manager/reports/report_painter.h"
#include "manager/shell/data/data_error.h"

namespace manager::reports {
namespace {

constexpr long kErrFileAccess = 75;
constexpr long kErrPrinter = 482;  // the system's "Printer error"
constexpr double kTwipsPerInch = 1440.0;

// Why the job of a painter that has just ended on this thread did not reach the printer;
// empty when it did. A printer that spools through the print system submits the job as
// the painter ends and keeps the scheduler's answer in libcups, which holds the last
// answer per thread; a printer writing a file has only the painter's result.
std::string JobRefusal(const QPrinter& printer, bool ended) {
    const bool throughPrintSystem =
        printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty();
    if (throughPrintSystem && cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        // The scheduler's message, and its status, which names the reason where the
        // message is only a system error's ("No such file or directory" for a queue gone).
        const std::string status = ippErrorString(cupsLastError());
        const char* message = cupsLastErrorString();
        return message && *message && status != message ? std::string(message) + " (" + status + ")"
                                                        : status;
    }
    return ended ? std::string() : std::string("the pages could not be sent");
}

QPageLayout::Orientation Orientation(const CRenderedReport& report) {
    return report.landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

}  // namespace

double FitScale(const CRenderedReport& report, double paperWidth, double paperHeight) {
    return std::min({1.0, paperWidth / report.paperWidth, paperHeight / report.paperHeight});
}

bool WritePdf(const CRenderedReport& report, const QString& path, std::stop_token stop) {
    CExportTarget target(path.toStdString());
    bool finished = false;
    {
        QPdfWriter writer(&target.Device());
        writer.setResolution(static_cast<int>(kTwipsPerInch));
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), Orientation(report), QMarginsF()));
        writer.setCreator(QStringLiteral("Hubro Manager"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            target.Discard();
            throw CDataError({kErrFileAccess, kErrorSource,
                              "The PDF file " + path.toStdString() + " cannot be written"});
        }
        const int pages = report.PageCount();
        // A write that failed ends the painting: the file cannot become whole.
        for (int page = 0; page < pages && !stop.stop_requested() && !target.Failed(); ++page) {
            if (page > 0) writer.newPage();
            painter.setTransform(PaperTransform(writer));
            PaintPage(painter, report, page);
        }
        finished = !stop.stop_requested();
        painter.end();
    }
    if (!finished) {
        target.Discard();
        return false;
    }
    target.Commit();
    return true;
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
    // The print system is handed the job only as the painter ends; a job it refuses (a
    // queue that takes none, one removed meanwhile) is no print.
    const bool ended = painter.end();
    if (!finished) return false;
    const std::string refusal = JobRefusal(printer, ended);
    if (!refusal.empty()) {
        throw CDataError({kErrPrinter, kErrorSource,
                          "The printer " + printer.printerName().toStdString() +
                              " cannot print the report: " + refusal});
    }
    return true;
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
