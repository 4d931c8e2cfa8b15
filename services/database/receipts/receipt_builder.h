// Receipts of one transaction: the print list the transaction handler fills
// from ReceiptTable and hands to a print thread, the built-in receipt, the
// printer control codes of failed dispenses and where template files may lie.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/ext_format.h"

namespace receipts {

// One receipt of a print list.
struct PrintEntry {
    std::string transNo;      // "%@01"
    std::string reel;         // "%@05"
    std::string sphere;       // "%@02"
    std::string destination;  // QAAddress
    std::string receiptPath;  // Receipt (template path or empty)
    std::string text;         // the finished receipt
    std::string winPrint;     // WinPrint
};

// The receipts of one transaction, in the order they print.
using PrintList = std::vector<PrintEntry>;

// What the receipts read of the service settings.
struct ReceiptSettings {
    std::string printCsScNotZero = "0";  // start code, "NOPRINT" or "0"
    std::string printCsCancel = "0";     // end code
    int pmPrintRetries = 0;              // repeats of a failed printer-module send
    int pmPrintRetryDelay = 1;           // seconds before each repeat
    std::string receiptFolder;           // "<program folder>/Reciept/PC/"
    std::string siteReceiptFolder;       // "<site folder>/Reciept/PC/", looked in first; "" none
};

// The built-in receipt template (242 bytes, ESC/P control codes included).
const std::string& BuiltInReceiptTemplate();

// Printer control codes kept as hexadecimal text ("1B40"), two digits a
// byte; a bad first digit counts 0, a bad second digit makes the pair 0, a
// pair worth 0 and an odd digit at the end add nothing.
std::string HexTextToBytes(std::string_view hex);

// The receipt folder inside a program folder: "<folder>/Reciept/PC/".
std::string ReceiptFolderOf(const std::string& programFolder);

// The file a row's template path names. Only files inside the receipt
// folder are read: a Windows path ("C:\Plant\Reciept\PC\a.txt") keeps its
// file name only; an absolute path counts when, with "..", "." and symlinks
// resolved, it lies inside the folder; a relative one is taken inside the
// folder under the same check. Anything else throws the formatter's
// "Could not open file" text, so the row fails as an unreadable file does.
std::string ResolveReceiptTemplate(const std::string& receiptPath, const std::string& receiptFolder);
// The same in the site's receipt folder first and the program folder's second: a site's
// own template of a name wins over the one shipped beside the program.
std::string ResolveReceiptTemplate(const std::string& receiptPath, const ReceiptSettings& settings);

// Formats one receipt and appends it to the list, or appends nothing when a
// failed dispense is set up not to print. Throws support::MsgError (the
// formatter's text) before anything is appended when the template cannot be
// read or is faulty.
void AddReceiptToPrintQueue(const support::CExtFormat& fmt, PrintList& list, const std::string& receiptPath,
                            const std::string& destination, const std::string& winPrint,
                            const ReceiptSettings& settings);

}  // namespace receipts
