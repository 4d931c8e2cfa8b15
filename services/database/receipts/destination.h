// Where a receipt goes, by the destination rule, and which printer that is:
// receipts for one printer take turns in one line, whichever way its name was
// written.
#pragma once

#include <cstdint>
#include <string>

#include "services/database/receipts/receipt_builder.h"

namespace receipts {

struct Destination {
    enum Kind { kNone, kPrinterModule, kSpooler, kPort } kind = kNone;
    uint16_t address = 0;  // kPrinterModule
};
Destination ClassifyDestination(const PrintEntry& entry);

// The printer a receipt goes to, as one text per printer: a printer module by
// its bus address ("2000", "02000" and "2000 " are one), a COM/LPT port by the
// device the [Ports] map of `systemIni` gives it (two names of one device are
// one printer; a name that maps to nothing keeps its own), a spooler printer by
// its name. Empty for a receipt the rule drops.
std::string DestinationPrinter(const PrintEntry& entry, const std::string& systemIni);

}  // namespace receipts
