// The printers' lines: receipts for one printer print one whole receipt at a
// time, in the order their lists were queued. A list's receipts all take their
// places at once when the list is queued, so no other list's receipt comes
// between two of them at one printer, and a later list never passes an earlier
// one at any printer (which also keeps two lists from waiting on each other).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sync/event.h"
#include "services/database/receipts/receipt_builder.h"

namespace receipts {

class CPrintLines;

// One receipt's place in its printer's line. Destroying it leaves the line:
// the receipt behind it gets its turn.
class CPrintTurn {
public:
    ~CPrintTurn();
    CPrintTurn(const CPrintTurn&) = delete;
    CPrintTurn& operator=(const CPrintTurn&) = delete;

    // The receipt directly ahead in the line, as its transaction number and
    // printout counter; nothing when this one has its turn.
    struct Ahead {
        std::string transNo;
        int n = 0;
    };
    std::optional<Ahead> WaitsFor() const;
    // Waits for the turn. False when the stop event came first.
    bool Wait(platform::Event& stop);

private:
    friend class CPrintLines;
    CPrintTurn(CPrintLines& lines, std::string printer, std::string transNo, int n)
        : lines_(lines), printer_(std::move(printer)), transNo_(std::move(transNo)), n_(n) {}

    CPrintLines& lines_;
    const std::string printer_;
    const std::string transNo_;
    const int n_;
    platform::Event ready_{true};
};

// One turn per receipt of a list, index by index; null where the destination
// rule drops the receipt.
using PrintTurns = std::vector<std::unique_ptr<CPrintTurn>>;

class CPrintLines {
public:
    CPrintLines() = default;
    CPrintLines(const CPrintLines&) = delete;
    CPrintLines& operator=(const CPrintLines&) = delete;

    // Puts every receipt of the list at the end of its printer's line, all
    // in one step. Ports are resolved through the [Ports] map of `systemIni`.
    PrintTurns Join(const PrintList& list, const std::string& systemIni);
    // Receipts in every line, their turn's holder included.
    size_t Queued() const;

private:
    friend class CPrintTurn;
    void Leave(CPrintTurn& turn);

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<CPrintTurn*>> lines_;
};

}  // namespace receipts
