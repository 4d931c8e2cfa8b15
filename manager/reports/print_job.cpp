#include "manager/reports/print_job.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QPageLayout>
#include <QPrintEngine>
#include <QPrinter>
#include <cerrno>
#include <utility>
#include <vector>

#include "manager/reports/new_file.h"
#include "manager/shell/data/data_error.h"
#include "platform/fs/fd_io.h"

namespace manager::reports {
namespace {

constexpr long kErrPrinter = 482;  // the system's "Printer error"

// The print system's options the print dialog keeps in the printer's engine (name, value,
// name, value...): pages per sheet, page set, the printer's own choices.
constexpr auto kPrintSystemOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

CPrintFile::CPrintFile(const std::string& folder) {
    const std::string place = folder.empty() ? QDir::tempPath().toStdString() : folder;
    int pipe[2];
    fd_ = MakeNewFile(place + "/vantor-print", path_);
    if (fd_ < 0 || ::pipe2(pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        CloseIfOpen(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
        throw CDataError({kErrPrinter, kErrorSource,
                          "The report cannot be printed: no temporary file in " + place + ": " +
                              SystemErrorText(error)});
    }
    pipeRead_ = pipe[0];
    pipeWrite_ = pipe[1];
    copier_ = std::thread([this] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(pipeRead_, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                if (error_ == 0) error_ = errno;
                break;
            }
            // After a failure the rest is only read, so that the printer never waits.
            if (error_ == 0 && !platform::WriteAll(fd_, buffer, static_cast<size_t>(n)))
                error_ = errno;
        }
    });
}

CPrintFile::~CPrintFile() {
    CloseIfOpen(pipeWrite_);
    if (copier_.joinable()) copier_.join();
    CloseIfOpen(pipeRead_);
    CloseIfOpen(fd_);
    ::unlink(path_.c_str());
}

QString CPrintFile::WriterName() const {
    return QStringLiteral("/proc/self/fd/%1").arg(pipeWrite_);
}

void CPrintFile::WriterOpened() {
    CloseIfOpen(pipeWrite_);
}

int CPrintFile::Finish() {
    CloseIfOpen(pipeWrite_);
    if (copier_.joinable()) copier_.join();
    if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0 && errno != EINTR) error_ = errno;
    fd_ = -1;
    return error_;
}

std::string SubmitPrintFile(const QPrinter& printer, const std::string& file) {
    std::vector<std::pair<QByteArray, QByteArray>> options;
    const QPageLayout layout = printer.pageLayout();
    options.emplace_back("media", layout.pageSize().key().toLocal8Bit());
    const int copies = printer.copyCount();
    if (copies > 1) {
        options.emplace_back("copies", QByteArray::number(copies));
        if (printer.collateCopies()) options.emplace_back("Collate", "True");
    }
    const bool landscape = layout.orientation() == QPageLayout::Landscape;
    switch (printer.duplex()) {
        case QPrinter::DuplexNone:
            options.emplace_back("sides", "one-sided");
            break;
        case QPrinter::DuplexAuto:
            options.emplace_back("sides",
                                 landscape ? "two-sided-short-edge" : "two-sided-long-edge");
            break;
        case QPrinter::DuplexLongSide:
            options.emplace_back("sides", "two-sided-long-edge");
            break;
        case QPrinter::DuplexShortSide:
            options.emplace_back("sides", "two-sided-short-edge");
            break;
    }
    if (landscape) options.emplace_back("landscape", "");
    const QStringList chosen = printer.printEngine()->property(kPrintSystemOptions).toStringList();
    for (qsizetype i = 0; i + 1 < chosen.size(); i += 2)
        options.emplace_back(chosen[i].toLocal8Bit(), chosen[i + 1].toLocal8Bit());

    std::vector<cups_option_t> list;
    for (auto& [name, value] : options) list.push_back({name.data(), value.data()});
    // An instance ("queue/draft") is the printer's settings; the job goes to the queue.
    const QByteArray queue = printer.printerName().section(u'/', 0, 0).toLocal8Bit();
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.constData(), file.c_str(),
                                   printer.docName().toLocal8Bit().constData(),
                                   static_cast<int>(list.size()), list.data());
    if (job > 0 && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) return {};
    // The scheduler's message, and its status, which names the reason where the message
    // is only a system error's ("No such file or directory" for a queue gone).
    const std::string status = ippErrorString(cupsLastError());
    const char* message = cupsLastErrorString();
    return message && *message && status != message ? std::string(message) + " (" + status + ")"
                                                    : status;
}

}  // namespace manager::reports
