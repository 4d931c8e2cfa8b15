// The print threads: each transaction's print list is printed by a thread of
// its own, receipt after receipt, to a printer module on the bus, a spooler
// printer or a COM/LPT port. Receipts for one printer take turns in its line,
// in the order their lists were queued (print_lines.h). The queue owns the
// threads, the lines and their stop event: Stop() wakes every wait of every
// print thread and joins them.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engineclient/engine_link.h"
#include "platform/sync/event.h"
#include "services/database/receipts/destination.h"
#include "services/database/receipts/print_lines.h"
#include "services/database/receipts/receipt_builder.h"
#include "services/database/receipts/spooler.h"

namespace receipts {

struct PrintContext {
    ReceiptSettings settings;
    std::string systemIni;  // the [Ports] map
    // The local engine, one connection per printer-module receipt.
    std::function<ComPtr<IEngineLink>()> connectEngine;
    std::shared_ptr<ISpooler> spooler;
};

// The service's context: ConnectEngine(nullptr) and CUPS, with the settings
// and the system INI file given.
PrintContext DefaultPrintContext(const ReceiptSettings& settings, const std::string& systemIni);

class CPrintQueue {
public:
    CPrintQueue() = default;
    ~CPrintQueue();  // Stop()
    CPrintQueue(const CPrintQueue&) = delete;
    CPrintQueue& operator=(const CPrintQueue&) = delete;

    // Puts the list's receipts in their printers' lines, then starts a print
    // thread that owns the list (an empty list too). The order of the calls is
    // the order in which receipts for one printer print. Threads that have
    // ended are joined here.
    void Start(PrintList list, PrintContext context);
    // Ends every print wait (a turn, a retry) at once and joins every print
    // thread; receipts not yet printed are logged and dropped, and every line
    // is empty afterwards. The queue takes new lists again after Restart().
    void Stop();
    void Restart();
    size_t RunningThreads();

private:
    struct Worker {
        std::jthread thread;
        std::atomic<bool> done{false};
    };
    void Reap();  // with mutex_ held

    platform::Event stop_{true};
    CPrintLines lines_;  // outlives the workers, whose turns leave it
    std::mutex mutex_;
    std::list<std::unique_ptr<Worker>> workers_;
};

// The print thread's work on one list (exposed for tests that run it on
// their own thread). Each receipt with a turn waits for it and leaves the line
// when it has ended; without turns the receipts print without a line.
void PrintQueueThread(PrintList list, const PrintContext& context, platform::Event& stop, PrintTurns turns = {});

// The service's queue.
CPrintQueue& ServicePrintQueue();

}  // namespace receipts
