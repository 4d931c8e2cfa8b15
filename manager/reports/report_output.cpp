/*
 * Sends a rendered report to a PDF file, a printer or a single page image. Each path sets its
 * device up so that painter coordinates are twips, either through a 1440 dpi resolution or through
 * PaperTransform, and then calls PaintPage for each page. The PDF and printer paths write through
 * an export target or the print's temporary file. That output is committed or submitted only when
 * the run was not stopped.
 */
#include "manager/reports/report_output.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "manager/reports/export_target.h"
#include "manager/reports/new_file.h"
#include "manager/reports/print_job.h"
#include "manager/reports/report_painter.h"
#include "manager/shell/data/data_error.h"

namespace manager::reports {
namespace {

constexpr long kErrFileAccess = 75;
constexpr long kErrPrinter = 482;  // the system's "Printer error"
// A twip is 1/1440 inch, so at this resolution one device unit is one twip.
constexpr double kTwipsPerInch = 1440.0;

QPageLayout::Orientation Orientation(const CRenderedReport& report) {
    return report.landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

}  // namespace

double FitScale(const CRenderedReport& report, double paperWidth, double paperHeight) {
    // The scale is never above 1: a report only shrinks to fit. A 15000 x 10000 twip report on
    // 12000 x 16000 twips of paper gives min(1, 0.8, 1.6) = 0.8.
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
        // Only a stop makes the run unfinished. A failed write also ends the loop, but the run
        // still goes on to Commit.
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

CPrintEnd PrintReport(const CRenderedReport& report, QPrinter& printer, const CPrintRun& run,
                      std::stop_token stop) {
    const int pages = report.PageCount();
    // Run pages count from 1, and 0 or less means the first or the last page. A `to` beyond the
    // count is cut to it, so 12 pages with from 0 and to 20 print pages 1 to 12.
    const int from = run.from > 0 ? run.from : 1;
    const int to = run.to > 0 && run.to <= pages ? run.to : pages;
    printer.setPageOrientation(Orientation(report));
    // Full-page mode puts the painter's origin at the paper's corner rather than the printable
    // area's.
    printer.setFullPage(true);
    const auto failure = [&printer](const std::string& reason) {
        return CDataError({kErrPrinter, kErrorSource,
                           "The printer " + printer.printerName().toStdString() +
                               " cannot print the report" + (reason.empty() ? "" : ": ") + reason});
    };
    // A printer the print dialog set to print into a file writes it as an export does;
    // any other into the print's temporary file.
    const bool intoFile = !printer.outputFileName().isEmpty();
    std::optional<CExportTarget> chosen;
    std::optional<CPrintFile> file;
    if (intoFile) {
        chosen.emplace(printer.outputFileName().toStdString());
    } else {
        file.emplace(run.temporaryFolder);
    }
    // Every byte the printer produces goes through the pipe to whichever of `chosen` and `file`
    // holds a value; exactly one of them does.
    CPagePipe painted([&](const char* data, size_t size) {
        return chosen ? chosen->Write(data, size) : file->Write(data, size);
    });
    // The printer's own output file name was read above, before this points the printer at the
    // pipe.
    printer.setOutputFileName(painted.WriterName());
    QPainter painter;
    const bool began = painter.begin(&printer);
    // This is called whether or not begin succeeded, before the failure is raised.
    painted.WriterOpened();
    if (!began) throw failure({});
    // Printable area aside, the paper in twips decides the scale.
    const QRectF paper = printer.paperRect(QPrinter::Inch);
    const double scale =
        FitScale(report, paper.width() * kTwipsPerInch, paper.height() * kTwipsPerInch);
    // `page` counts from 1 here while PaintPage takes an index, hence page - 1. pagePainted gets
    // the 1-based number.
    for (int page = from; page <= to && !stop.stop_requested(); ++page) {
        if (page > from) printer.newPage();
        painter.setTransform(PaperTransform(printer, {}, scale));
        PaintPage(painter, report, page - 1);
        if (run.pagePainted) run.pagePainted(page);
    }
    const bool ended = painter.end();
    int error = painted.Finish();
    // Until the hand-over a stop sends nothing: the file goes with `file` or `chosen`.
    if (stop.stop_requested()) return CPrintEnd::Cancelled;
    if (!ended) throw failure("the pages could not be written");
    if (chosen) {
        // A pipe error is raised here only when the target has not recorded a failure of its own.
        if (error != 0 && !chosen->Failed()) throw failure(SystemErrorText(error));
        chosen->Commit();  // 61 with the reason when the file did not take every byte
        return CPrintEnd::Printed;
    }
    // The temporary file's close error counts only when the pipe reported none.
    if (error == 0) error = file->Close();
    if (error != 0) {
        throw failure("the pages could not be written to " + file->Path() + ": " +
                      SystemErrorText(error));
    }
    if (run.handingOver) run.handingOver();
    const std::string refusal = SubmitPrintFile(printer, file->Path());
    if (!refusal.empty()) throw failure(refusal);
    // A stop that comes while the file is being submitted cannot take it back, hence
    // SentThoughCancelled.
    return stop.stop_requested() ? CPrintEnd::SentThoughCancelled : CPrintEnd::Printed;
}

QImage RenderPageImage(const CRenderedReport& report, int index, double dotsPerInch) {
    const double pixelsPerTwip = dotsPerInch / kTwipsPerInch;
    // Pixel size is twips times dpi over 1440: 11906 twips at 96 dpi give 793.7, rounded to 794.
    QImage image(static_cast<int>(std::lround(report.paperWidth * pixelsPerTwip)),
                 static_cast<int>(std::lround(report.paperHeight * pixelsPerTwip)),
                 QImage::Format_ARGB32_Premultiplied);
    // There are 0.0254 metres to the inch, so 96 dpi becomes 3780 dots per metre.
    const int dotsPerMeter = static_cast<int>(std::lround(dotsPerInch / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // A new QImage holds uninitialised data, so the page is whitened before painting.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setTransform(PaperTransform(image));
    PaintPage(painter, report, index);
    return image;
}

}  // namespace manager::reports
