/*
 * Prints in two stages. CPagePipe gives the printer a /proc/self/fd name for a pipe's write end,
 * and a copier thread moves what arrives into a sink, keeping the first errno. CPrintFile makes
 * the uniquely named temporary file and unlinks it when destroyed. After that, SubmitPrintFile
 * turns the printer's paper, copies, sides, orientation and dialog options into print-system
 * options and sends the file to the queue without its instance.
 */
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

// Leaves fd at -1, so closing twice (WriterOpened, then Finish, then the destructor) closes
// nothing the second time.
void CloseIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

CPagePipe::CPagePipe(CSink sink) : sink_(std::move(sink)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw CDataError(
            {kErrPrinter, kErrorSource, "The report cannot be printed: " + SystemErrorText(errno)});
    }
    read_ = ends[0];
    write_ = ends[1];
    // error_ keeps only the first failure. Once it is set, later chunks are read and dropped
    // without reaching the sink. Finish reads error_ only after join.
    copier_ = std::thread([this] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(read_, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                if (error_ == 0) error_ = errno;
                break;
            }
            if (error_ == 0) error_ = sink_(buffer, static_cast<size_t>(n));
        }
    });
}

CPagePipe::~CPagePipe() {
    Finish();
    CloseIfOpen(read_);
}

QString CPagePipe::WriterName() const {
    return QStringLiteral("/proc/self/fd/%1").arg(write_);
}

void CPagePipe::WriterOpened() {
    // The printer writes through its own descriptor, opened by name. Closing this one leaves the
    // printer's as the only writer, so read returns 0 once the printer closes, and the copier
    // ends.
    CloseIfOpen(write_);
}

int CPagePipe::Finish() {
    CloseIfOpen(write_);
    if (copier_.joinable()) copier_.join();
    return error_;
}

CPrintFile::CPrintFile(const std::string& folder) {
    const std::string place = folder.empty() ? QDir::tempPath().toStdString() : folder;
    fd_ = MakeNewFile(place + "/vantor-print", path_);
    if (fd_ < 0) {
        throw CDataError({kErrPrinter, kErrorSource,
                          "The report cannot be printed: no temporary file in " + place + ": " +
                              SystemErrorText(errno)});
    }
}

CPrintFile::~CPrintFile() {
    CloseIfOpen(fd_);
    ::unlink(path_.c_str());
}

int CPrintFile::Write(const char* data, size_t size) {
    return platform::WriteAll(fd_, data, size) ? 0 : errno;
}

int CPrintFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    // An EINTR from close is reported as success, since the descriptor is not closed again.
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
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
            // With automatic duplex the binding edge follows orientation: landscape pages flip on
            // the short edge and portrait pages on the long edge.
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
    // The property is a flat list of names and values. The test i + 1 < size drops a trailing name
    // without a value, so five entries give two options.
    for (qsizetype i = 0; i + 1 < chosen.size(); i += 2)
        options.emplace_back(chosen[i].toLocal8Bit(), chosen[i + 1].toLocal8Bit());

    std::vector<cups_option_t> list;
    // Each cups_option_t points into a QByteArray in options. options is not changed after this
    // loop, so those pointers stay valid through cupsPrintFile2.
    for (auto& [name, value] : options) list.push_back({name.data(), value.data()});
    // An instance ("queue/draft") is the printer's settings; the job goes to the queue.
    const QByteArray queue = printer.printerName().section(u'/', 0, 0).toLocal8Bit();
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.constData(), file.c_str(),
                                   printer.docName().toLocal8Bit().constData(),
                                   static_cast<int>(list.size()), list.data());
    // A job id above 0 with a status no worse than IPP_STATUS_OK_CONFLICTING counts as accepted,
    // and the empty string means success.
    if (job > 0 && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) return {};
    // The scheduler's message, and its status, which names the reason where the message
    // is only a system error's ("No such file or directory" for a queue gone).
    const std::string status = ippErrorString(cupsLastError());
    const char* message = cupsLastErrorString();
    // If the message is empty or equals the status text, only the status is returned. Otherwise
    // the message comes first, with the status in parentheses.
    return message && *message && status != message ? std::string(message) + " (" + status + ")"
                                                    : status;
}

}  // namespace manager::reports
