/*
 * Keeps one FIFO of turn pointers per printer key under one mutex. Join resolves every receipt's
 * printer before locking, then appends all of a list's turns in one locked step. It sets the ready
 * event of any turn that lands in an empty line. A turn's destructor calls Leave, which removes it
 * and, if it held the turn, sets the next one's ready event. WaitsFor reads the same queue to name
 * the receipt ahead.
 */
#include "services/database/receipts/print_lines.h"

#include <algorithm>

#include "services/database/receipts/destination.h"

namespace receipts {

CPrintTurn::~CPrintTurn() { lines_.Leave(*this); }

std::optional<CPrintTurn::Ahead> CPrintTurn::WaitsFor() const {
    std::lock_guard lock(lines_.mutex_);
    const auto line = lines_.lines_.find(printer_);
    if (line == lines_.lines_.end()) return std::nullopt;
    const auto& queue = line->second;
    const auto at = std::find(queue.begin(), queue.end(), this);
    // At the front means this receipt has its turn; not found means it has already left.
    if (at == queue.begin() || at == queue.end()) return std::nullopt;
    const CPrintTurn& ahead = **std::prev(at);
    return Ahead{ahead.transNo_, ahead.n_};
}

bool CPrintTurn::Wait(platform::Event& stop) {
    // The stop first: a receipt whose turn comes with the stop is dropped.
    return platform::WaitAny({&stop, &ready_}) == 1;
}

PrintTurns CPrintLines::Join(const PrintList& list, const std::string& systemIni) {
    std::vector<std::string> printers;
    printers.reserve(list.size());
    for (const PrintEntry& e : list) printers.push_back(DestinationPrinter(e, systemIni));
    PrintTurns turns(list.size());
    std::lock_guard lock(mutex_);
    // Only receipts with a printer are counted. In a list of module, dropped, port, the turns get
    // 1 and 2, as the print thread numbers them.
    int n = 0;  // as the print thread counts its printouts
    for (size_t i = 0; i < list.size(); ++i) {
        if (printers[i].empty()) continue;
        turns[i].reset(new CPrintTurn(*this, printers[i], list[i].transNo, ++n));
        auto& queue = lines_[printers[i]];
        queue.push_back(turns[i].get());
        if (queue.size() == 1) turns[i]->ready_.Set();
    }
    return turns;
}

size_t CPrintLines::Queued() const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& [printer, queue] : lines_) n += queue.size();
    return n;
}

void CPrintLines::Leave(CPrintTurn& turn) {
    std::lock_guard lock(mutex_);
    const auto line = lines_.find(turn.printer_);
    if (line == lines_.end()) return;
    auto& queue = line->second;
    const auto at = std::find(queue.begin(), queue.end(), &turn);
    if (at == queue.end()) return;
    // Only the holder passes the turn on, so a waiting receipt leaving from the middle wakes
    // nobody. An emptied line is erased, so the map holds only printers with receipts.
    const bool hadTurn = at == queue.begin();
    queue.erase(at);
    if (queue.empty()) {
        lines_.erase(line);
    } else if (hadTurn) {
        queue.front()->ready_.Set();
    }
}

}  // namespace receipts
