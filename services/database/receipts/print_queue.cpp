/*
 * Runs each print list on a thread of its own. PrintQueueThread walks the list in order: each kept
 * receipt waits for its turn, goes to the printer module over the bus, the spooler or the port,
 * then drops its turn so the next receipt for that printer can go. Once the stop event is seen,
 * each remaining kept receipt is logged as dropped. CPrintQueue::Start queues a list's turns in
 * the shared lines before its thread starts. All threads share one stop event, which Stop sets
 * before joining them and Restart clears; Reap joins finished workers whenever Start or
 * RunningThreads takes the mutex.
 */
#include "services/database/receipts/print_queue.h"

#include <cstring>

#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"
#include "services/database/receipts/port_printer.h"
#include "support/log_writer.h"

namespace receipts {
namespace {

// Bytes per bus print command. A 40-byte text goes as pieces at offsets 0, 16 and 32, the last
// holding 8 text bytes and 8 zeros; an empty text sends nothing and still logs success.
constexpr size_t kPieceSize = 16;
// After a printer-module receipt, before the next: inside the receipt's turn,
// so the printer gets the pause whichever transaction's receipt follows.
constexpr int64_t kPauseAfterModuleMs = 100;

// The fields every line of one receipt shows.
struct Fields {
    // The fields point into the PrintEntry's strings, so a Fields value is only good while that
    // entry lives unchanged.
    const char* transNo;
    int n;
    const char* reel;
    const char* sphere;
    const char* destination;
    const char* receipt;
};

Fields FieldsOf(const PrintEntry& e, int n) {
    return {e.transNo.c_str(), n, e.reel.c_str(), e.sphere.c_str(), e.destination.c_str(), e.receiptPath.c_str()};
}

// Expands to the six values in the order the log formats print them; each format using it must
// start with those six conversions.
#define RECEIPT_FIELDS f.transNo, f.n, f.reel, f.sphere, f.destination, f.receipt

void LogStopped(const Fields& f) {
    support::LogPrintfAsync('*',
                            "HubroS-RUN-PRQ:    Printout[%s:%d] for Reel[%s] in SphereNo[%s] to[%s] with "
                            "Receipt[%s] -> STOPPED -> DROPPED",
                            RECEIPT_FIELDS);
}

// Waits for the receipt's turn at its printer, saying first whom it waits
// for. False when the stop came first.
bool TakeTurn(CPrintTurn* turn, const Fields& f, platform::Event& stop) {
    // A null turn means no line, so the receipt prints at once.
    if (!turn) return true;
    if (const auto ahead = turn->WaitsFor()) {
        support::LogPrintfAsync('q',
                                "HubroS-RUN-PRQ:    Printout[%s:%d] for Reel[%s] in SphereNo[%s] to[%s] with "
                                "Receipt[%s] -> WAITS for Printout[%s:%d]",
                                RECEIPT_FIELDS, ahead->transNo.c_str(), ahead->n);
    }
    return turn->Wait(stop);
}

// False when the stop event ended the receipt.
bool PrintOnModule(const PrintEntry& e, const Fields& f, uint16_t address, const PrintContext& ctx,
                   platform::Event& stop) {
    // A fresh engine connection per receipt. Without one the receipt fails but the printer still
    // gets its pause, and only a stop during that pause returns false.
    ComPtr<IEngineLink> engine = ctx.connectEngine ? ctx.connectEngine() : ComPtr<IEngineLink>();
    if (!engine) {
        support::LogPrintfAsync('*',
                                "HubroS-RUN-PRQ:    QA      Printout[%s:%d] for Reel[%s] in SphereNo[%s] to QA[%s] "
                                "with Receipt[%s] -> NOSERVER -> FAILED",
                                RECEIPT_FIELDS);
        return platform::SleepMs(kPauseAfterModuleMs, &stop);
    }
    const std::string& text = e.text;
    bool stopped = false;
    bool ok = true;
    for (size_t offset = 0; ok && offset < text.size(); offset += kPieceSize) {
        if (stop.IsSet()) {
            stopped = true;
            ok = false;
            break;
        }
        // Past the end of the text the piece carries its zero byte, then zeros.
        uint8_t piece[kPieceSize] = {};
        std::memcpy(piece, text.data() + offset, std::min(kPieceSize, text.size() - offset));
        uint8_t reply[platform::kEngineBufferSize] = {};
        int repeats = 0;
        // The first send is not a repeat, so pmPrintRetries of 2 allows up to three sends,
        // pmPrintRetryDelay seconds apart. The delay is widened to 64 bits before multiplying by
        // 1000.
        while (SendBusCommand24(engine.Get(), address, CMD_PRINT.selector, CMD_PRINT.command, piece, reply) != MODULE_OK) {
            if (repeats >= ctx.settings.pmPrintRetries) {
                support::LogPrintfAsync('*',
                                        "HubroS-RUN-PRQ:    QA      Printout[%s:%d] for Reel[%s] in SphereNo[%s] to "
                                        "QA[%s] with Receipt[%s] -> NO MODULE -> FAILED",
                                        RECEIPT_FIELDS);
                ok = false;
                break;
            }
            ++repeats;
            if (!platform::SleepMs(int64_t{ctx.settings.pmPrintRetryDelay} * 1000, &stop)) {
                stopped = true;
                ok = false;
                break;
            }
            support::LogPrintfAsync('.',
                                    "HubroS-RUN-PRQ:    QA         Printout[%s:%d] for Reel[%s] in SphereNo[%s] to "
                                    "QA[%s] with Receipt[%s] -> NO MODULE -> RETRY[%i]",
                                    RECEIPT_FIELDS, repeats);
        }
        if (!ok) break;
        // One bit is masked off per test. 0x83 and 0x82 both give 0x82 under 0xFE and count as
        // paper out. 0x80 and 0x82 both give 0x80 under 0xFD, so the paper-out test must come
        // first for 0x82 to be reported as paper out.
        const unsigned r = reply[3];
        support::LogPrintfAsync('x',
                                "HubroS-RUN-PRQ:    QA      Printout[%s:%d] for Reel[%s] in SphereNo[%s] to QA[%s] "
                                "with Receipt[%s] r[%x] 0xFE[%x] 0xFD[%x]",
                                RECEIPT_FIELDS, r, r & 0xFEu, r & 0xFDu);
        if ((r & 0xFE) == 0x82) {
            support::LogPrintfAsync('*',
                                    "HubroS-RUN-PRQ:    QA      Printout[%s:%d] for Reel[%s] in SphereNo[%s] to QA[%s] "
                                    "with Receipt[%s] -> PRINTER PAPEROUT -> FAILED",
                                    RECEIPT_FIELDS);
            ok = false;
        } else if ((r & 0xFD) == 0x80) {
            support::LogPrintfAsync('*',
                                    "HubroS-RUN-PRQ:    QA      Printout[%s:%d] for Reel[%s] in SphereNo[%s] to QA[%s] "
                                    "with Receipt[%s] -> PRINTER OFFLINE -> FAILED",
                                    RECEIPT_FIELDS);
            ok = false;
        }
    }
    if (ok) {
        support::LogPrintfAsync('q',
                                "HubroS-RUN-PRQ:    QA      Printout[%s:%d] for Reel[%s] in SphereNo[%s] to QA[%s] "
                                "with Receipt[%s] -> SUCCESS",
                                RECEIPT_FIELDS);
    }
    // The connection is dropped before the pause, so it is not held while waiting.
    engine.Reset();
    if (stopped) {
        LogStopped(f);
        return false;
    }
    // The pause runs inside the receipt's turn; false tells the caller the stop came during it.
    return platform::SleepMs(kPauseAfterModuleMs, &stop);
}

void SpoolerFailed(const Fields& f, const char* step) {
    support::LogPrintfAsync('*',
                            "HubroS-RUN-PRQ:    Windows Printout[%s:%d] for Reel[%s] in SphereNo[%s] to spooler[%s] "
                            "with Receipt[%s] -> %s -> FAILED",
                            RECEIPT_FIELDS, step);
}

// Not stop-aware, so a started spooler receipt runs to its end. Each failure step ends what was
// begun: a failed page start ends the document, a failed write ends page and document. With the
// CUPS spooler, a job whose EndDoc did not succeed is cancelled when the job is destroyed.
void PrintOnSpooler(const PrintEntry& e, const Fields& f, const PrintContext& ctx) {
    std::unique_ptr<ISpoolJob> job = ctx.spooler ? ctx.spooler->Open(e.destination) : nullptr;
    if (!job) {
        SpoolerFailed(f, " Printer is offline");
    } else if (!job->StartDoc("My Document")) {
        SpoolerFailed(f, "Send start doc");
    } else if (!job->StartPage()) {
        SpoolerFailed(f, "Send start page");
        job->EndDoc();
    } else if (!job->Write(e.text)) {
        SpoolerFailed(f, "Send document");
        job->EndPage();
        job->EndDoc();
    } else if (!job->EndPage()) {
        SpoolerFailed(f, "Send end page");
        job->EndDoc();
    } else if (!job->EndDoc()) {
        SpoolerFailed(f, "Send end doc");
    } else {
        support::LogPrintfAsync('q',
                                "HubroS-RUN-PRQ:    Windows printout[%s:%d] to[%s] Reel[%s] with Receipt[%s] to "
                                "spooler -> SUCCESS",
                                f.transNo, f.n, f.destination, f.reel, f.receipt);
    }
    job.reset();  // closes the printer
    support::LogPrintfAsync('x', "HubroS-RUN-PRQ:    Dummy row");
}

// A stop during a blocked write ends as a file error with cause 10 (EIO). The stop itself is
// caught by the caller's loop before the next receipt.
void PrintOnPort(const PrintEntry& e, const Fields& f, const PrintContext& ctx, platform::Event& stop) {
    const PortWriteResult r = WriteReceiptToPort(e.destination, e.text, ctx.systemIni, &stop);
    switch (r.kind) {
        case PortWriteResult::kDone:
            support::LogPrintfAsync('q',
                                    "HubroS-RUN-PRQ:    Port    Printout[%s:%d] for Reel[%s] in SphereNo[%s] to "
                                    "Port[%s] with Receipt[%s] -> SUCCESS",
                                    RECEIPT_FIELDS);
            break;
        case PortWriteResult::kNotFound:
            support::LogPrintfAsync('*',
                                    "HubroS-RUN-PRQ:    Port    Printout[%s:%d] for Reel[%s] in SphereNo[%s] to "
                                    "Port[%s] with Receipt[%s] -> PRINTER NOT FOUND -> FAILED",
                                    RECEIPT_FIELDS);
            break;
        case PortWriteResult::kFileError:
            support::LogPrintfAsync('*',
                                    "HubroS-RUN-PRQ:    Port    Printout[%s:%d] for Reel[%s] in SphereNo[%s] to "
                                    "Port[%s] with Receipt[%s] -> e[CfileException] c[%d] m[%s]-> FAILED",
                                    RECEIPT_FIELDS, r.cause, FileErrorCauseText(r.cause));
            break;
    }
}

#undef RECEIPT_FIELDS

}  // namespace

void PrintQueueThread(PrintList list, const PrintContext& context, platform::Event& stop, PrintTurns turns) {
    support::LogPrintfAsync('q', "HubroS-RUN-PRQ: Print queue started.");
    // Pads the turns with nulls, so a shorter or empty turn list (the default) leaves the missing
    // receipts printing without a line.
    turns.resize(list.size());
    int n = 0;
    size_t next = 0;
    for (; next < list.size(); ++next) {
        // The stop is checked only between receipts; a receipt being printed ends in its own way.
        if (stop.IsSet()) break;
        const PrintEntry& e = list[next];
        const Destination d = ClassifyDestination(e);
        if (d.kind == Destination::kNone) continue;
        // n + 1 is the number the receipt gets once it prints. On a stop here, next still points
        // at it, so the drop loop logs it with that same number.
        if (!TakeTurn(turns[next].get(), FieldsOf(e, n + 1), stop)) break;
        const Fields f = FieldsOf(e, ++n);
        if (d.kind == Destination::kPrinterModule) {
            if (!PrintOnModule(e, f, d.address, context, stop)) {
                // The receipt has been printed or already reported as stopped or failed, so the
                // drop loop must skip it.
                ++next;
                break;
            }
        } else if (d.kind == Destination::kSpooler) {
            PrintOnSpooler(e, f, context);
        } else {
            PrintOnPort(e, f, context, stop);
        }
        turns[next].reset();  // the next receipt for that printer goes
    }
    // Stopped: what is left is dropped, each receipt named in the log.
    for (; next < list.size(); ++next) {
        const PrintEntry& e = list[next];
        // n keeps counting from where printing stopped, so dropped receipts carry the numbers they
        // would have printed under.
        if (ClassifyDestination(e).kind != Destination::kNone) LogStopped(FieldsOf(e, ++n));
    }
    turns.clear();  // out of every line
    list.clear();
    support::LogPrintfAsync('q', "HubroS-RUN-PRQ: Print done -> delete PrintQueue");
    support::LogPrintfAsync('q', "HubroS-RUN-PRQ: Print done -> close print thread.");
}

PrintContext DefaultPrintContext(const ReceiptSettings& settings, const std::string& systemIni) {
    PrintContext ctx;
    ctx.settings = settings;
    ctx.systemIni = systemIni;
    // Connects afresh on each call, one connection per module receipt.
    ctx.connectEngine = [] { return ConnectEngine(nullptr); };
    ctx.spooler = MakeCupsSpooler();
    return ctx;
}

CPrintQueue::~CPrintQueue() { Stop(); }

void CPrintQueue::Start(PrintList list, PrintContext context) {
    // Join runs before the mutex and before the thread exists, so the receipts hold their places
    // even if the thread starts late. The order of Join calls is the print order per printer.
    PrintTurns turns = lines_.Join(list, context.systemIni);
    std::lock_guard lock(mutex_);
    // If the stop event is still set (Stop without Restart), the new thread sees it before its
    // first receipt and logs the whole list as dropped.
    Reap();
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    w->thread = platform::StartThread("PrintQueueThread", [this, w, list = std::move(list), turns = std::move(turns),
                                                           context = std::move(context)]() mutable {
        PrintQueueThread(std::move(list), context, stop_, std::move(turns));
        // Set as the thread's last act, so Reap only picks workers whose join returns almost at
        // once.
        w->done = true;
    });
    workers_.push_back(std::move(worker));
}

void CPrintQueue::Stop() {
    // Set first, so every turn wait, retry sleep and blocked port write in the threads ends before
    // the joins.
    stop_.Set();
    std::list<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        // Workers are swapped out under the lock and joined outside it, so Start and
        // RunningThreads are not held up while threads finish.
        workers.swap(workers_);
    }
    workers.clear();  // joins
}

// Only clears the stop event; lists started while it was set are not resumed.
void CPrintQueue::Restart() { stop_.Reset(); }

size_t CPrintQueue::RunningThreads() {
    std::lock_guard lock(mutex_);
    // Reaping first makes the count cover only threads still working on their list.
    Reap();
    return workers_.size();
}

void CPrintQueue::Reap() {
    // Erasing a Worker destroys its jthread, which joins the thread.
    workers_.remove_if([](const std::unique_ptr<Worker>& w) { return w->done.load(); });
}

CPrintQueue& ServicePrintQueue() {
    // Built on first call; at program exit its destructor runs Stop.
    static CPrintQueue queue;
    return queue;
}

}  // namespace receipts
