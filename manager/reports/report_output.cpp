#include "manager/reports/report_output.h"

#include <cups/cups.h>

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <memory>

#include "manager/reports/report_painter.h"
#include "manager/shell/data/data_error.h"

namespace manager::reports {
namespace {

constexpr long kErrFileAccess = 75;
constexpr long kErrDiskFull = 61;
constexpr long kErrPrinter = 482;  // the system's "Printer error"
constexpr double kTwipsPerInch = 1440.0;

// The PDF writer goes on when its device takes fewer bytes than it was given, and a file
// takes fewer without an error where a write reaches the limit of the file's size. This
// device gives the file the rest until it takes it or fails, and keeps why it failed.
class CCheckedFile final : public QIODevice {
public:
    explicit CCheckedFile(QFileDevice& file) : file_(file) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }
    bool Failed() const { return failed_ || file_.error() != QFileDevice::NoError; }
    QString Reason() const { return file_.errorString(); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        qint64 done = 0;
        while (done < size && !failed_) {
            const qint64 written = file_.write(data + done, size - done);
            if (written <= 0) {
                failed_ = true;
            } else {
                done += written;
            }
        }
        return failed_ ? -1 : size;
    }

private:
    QFileDevice& file_;
    bool failed_ = false;
};

// Where an export writes. A file is written beside itself and takes the earlier file's
// place (and permissions) only once whole, so a failed or stopped export leaves the
// earlier file as it was and nothing beside it. A device ("/dev/full") or a pipe is
// written to as it is and never replaced or removed; so is a file in a folder where no
// new file can be made, which a failure removes, since no whole file is left of it.
class CExportTarget {
public:
    explicit CExportTarget(const QString& path) : path_(path) {
        const QFileInfo info(path);
        regular_ = !info.exists() || info.isFile();
        if (regular_) {
            auto beside = std::make_unique<QSaveFile>(path);
            if (beside->open(QIODevice::WriteOnly)) {
                save_ = beside.get();
                file_ = std::move(beside);
                return;
            }
        }
        auto direct = std::make_unique<QFile>(path);
        if (!direct->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw CDataError({kErrFileAccess, kErrorSource,
                              "The PDF file " + Name() +
                                  " cannot be written: " + direct->errorString().toStdString()});
        }
        file_ = std::move(direct);
    }
    CExportTarget(const CExportTarget&) = delete;
    CExportTarget& operator=(const CExportTarget&) = delete;

    QFileDevice& Device() { return *file_; }

    // A stop or a failure: nothing of this export stays. The device itself stays (closed)
    // for a writer that may still hold it.
    void Discard() {
        if (save_) {
            // A cancelled file is removed by its commit.
            if (save_->isOpen()) {
                save_->cancelWriting();
                save_->commit();
            }
        } else {
            file_->close();
            if (regular_) QFile::remove(path_);
        }
    }

    // Whether the file holds every byte is known only once everything has reached it.
    void Commit(bool writeFailed) {
        bool written = !writeFailed && file_->flush();
        if (written && save_) {
            written = save_->commit();
        } else if (written) {
            file_->close();
            written = file_->error() == QFileDevice::NoError;
        }
        if (!written) {
            const std::string reason = file_->errorString().toStdString();
            Discard();
            throw CDataError({kErrDiskFull, kErrorSource,
                              "The PDF file " + Name() + " could not be written whole: " + reason});
        }
    }

private:
    std::string Name() const { return path_.toStdString(); }

    QString path_;
    bool regular_ = false;  // a file or none yet, not a device or a pipe
    std::unique_ptr<QFileDevice> file_;
    QSaveFile* save_ = nullptr;  // file_ when it is written beside the target
};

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
    CExportTarget target(path);
    CCheckedFile checked(target.Device());
    bool finished = false;
    {
        QPdfWriter writer(&checked);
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
        for (int page = 0; page < pages && !stop.stop_requested() && !checked.Failed(); ++page) {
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
    target.Commit(checked.Failed());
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
