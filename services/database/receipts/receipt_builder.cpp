/*
 * Builds the text of one receipt and adds it to a print list. AddReceiptToPrintQueue uses the stop
 * code to decide whether a failed transaction prints at all, then formats a template file or the
 * built-in template. It wraps a failed transaction's text in control codes from the settings,
 * masks its rule lines, and appends a PrintEntry. Template paths are tried against the site
 * receipt folder first and the program's folder second. A path that does not resolve to a regular
 * file below the folder is refused with a MsgError.
 */
#include "services/database/receipts/receipt_builder.h"

#include <filesystem>
#include <system_error>

#include "platform/text/ascii.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace receipts {
namespace {

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Built once through the static in BuiltInReceiptTemplate; the %@ fields are filled by the
// formatter, not here.
std::string BuildBuiltInReceipt() {
    const std::string lf = "\n", so = "\x0E", dc4 = "\x14", ulOn = "\x1B-1", ulOff = "\x1B-0";
    const std::string rule = Repeat('=', 20);
    std::string t;
    t += "\r" + so + ulOn + "%@BR" + lf;
    t += "Dispense Receipt" + ulOff + dc4 + lf;
    t += rule + lf + lf;
    t += "TransNo:  %@01" + lf;
    t += "Date:  %@10-%@12-%@13 %@14:%@15:%@16" + lf;
    t += "EmpNo:  %@03" + lf;
    t += "Name:  %@04" + lf;
    t += "Reel:  %@05" + lf;
    t += "Tank: %@06 %@21" + lf;
    t += "JobNo: %@07" + lf;
    t += "OpenVolume: %.2@08" + lf + lf;
    t += so + ulOn + "Volume: %.2@09" + ulOff + dc4 + lf + lf;
    t += rule + Repeat('\n', 7);
    t += "\x0C";
    return t;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement is never matched again.
    // "============" becomes two "###   " with no rescan.
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

[[noreturn]] void CannotOpen(const std::string& path) {
    throw support::MsgError("f[ExtFormat] t[Could not open file] file[" + path + "]");
}

// True for a backslash anywhere or a letter followed by a colon, e.g. "C:rec.txt".
bool IsWindowsPath(const std::string& path) {
    if (path.find('\\') != std::string::npos) return true;
    return path.size() >= 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':';
}

}  // namespace

const std::string& BuiltInReceiptTemplate() {
    static const std::string receipt = BuildBuiltInReceipt();
    return receipt;
}

std::string HexTextToBytes(std::string_view hex) {
    std::string out;
    // Reads hex pairs, and a trailing odd digit is ignored. A bad low digit makes the pair 0 and a
    // bad high digit counts as 0, and zero bytes are left out. Example: "41zzg142" gives 'A',
    // nothing, byte 1, 'B'.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int high = platform::HexDigitValue(hex[i]);
        const int low = platform::HexDigitValue(hex[i + 1]);
        const int value = low < 0 ? 0 : (high < 0 ? 0 : high) * 16 + low;
        if (value != 0) out += static_cast<char>(value);
    }
    return out;
}

std::string ReceiptFolderOf(const std::string& programFolder) {
    std::string folder = programFolder;
    // "/opt/app" and "/opt/app/" both give "/opt/app/Reciept/PC/"; an empty folder gives the
    // relative "Reciept/PC/".
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + "Reciept/PC/";
}

std::string ResolveReceiptTemplate(const std::string& receiptPath, const std::string& receiptFolder) {
    namespace fs = std::filesystem;
    std::string candidate;
    if (IsWindowsPath(receiptPath)) {
        // Only the last name of a Windows path is kept, so "C:\rec\a.txt" is looked for as "a.txt"
        // in the folder. A trailing separator, "." and ".." are refused.
        const size_t cut = receiptPath.find_last_of("\\/:");
        const std::string name = receiptPath.substr(cut == std::string::npos ? 0 : cut + 1);
        if (name.empty() || name == "." || name == "..") CannotOpen(receiptPath);
        candidate = receiptFolder + "/" + name;
    } else if (!receiptPath.empty() && receiptPath[0] == '/') {
        candidate = receiptPath;
    } else {
        candidate = receiptFolder + "/" + receiptPath;
    }
    std::error_code ec;
    const fs::path folder = fs::canonical(receiptFolder, ec);
    if (ec) CannotOpen(receiptPath);
    const fs::path file = fs::canonical(candidate, ec);
    if (ec || !fs::is_regular_file(file, ec)) CannotOpen(receiptPath);
    // Inside means below the folder: its own path followed by a separator.
    const std::string prefix = folder.string() + "/";
    // canonical has already removed ".." and links. With folder "/srv/r", both "/srv/r2/a.txt" and
    // "/srv/r" itself fail the "/srv/r/" prefix.
    if (file.string().compare(0, prefix.size(), prefix) != 0) CannotOpen(receiptPath);
    return file.string();
}

std::string ResolveReceiptTemplate(const std::string& receiptPath, const ReceiptSettings& settings) {
    // An empty site folder goes straight to the program folder, so any error thrown comes from
    // there.
    if (!settings.siteReceiptFolder.empty()) {
        try {
            return ResolveReceiptTemplate(receiptPath, settings.siteReceiptFolder);
        } catch (const support::MsgError&) {
            // Not one of the site's: the program folder's, or the same refusal from there.
        }
    }
    return ResolveReceiptTemplate(receiptPath, settings.receiptFolder);
}

void AddReceiptToPrintQueue(const support::CExtFormat& fmt, PrintList& list, const std::string& receiptPath,
                            const std::string& destination, const std::string& winPrint,
                            const ReceiptSettings& settings) {
    const std::string stopCode = fmt.Format("%@0E");
    // Any stop code other than "0" marks a failed transaction; only printCsScNotZero "NOPRINT"
    // leaves such a receipt out.
    const bool failed = stopCode != "0";
    if (failed && settings.printCsScNotZero == "NOPRINT") {
        support::LogPrintfAsync('p',
                                "HubroS-PRT: Stop code [%s] and printer control start code[%s] for failed "
                                "transaction -> NO_PRINT",
                                stopCode.c_str(), settings.printCsScNotZero.c_str());
        support::LogPrintfAsync('p', "HubroS-PRT: No receipt added to print queue");
        return;
    }
    std::string text;
    if (!receiptPath.empty()) {
        // A refused path throws here, before anything is added, so the list is left unchanged.
        fmt.FormatFile(text, ResolveReceiptTemplate(receiptPath, settings));
    } else {
        fmt.FormatTo(text, BuiltInReceiptTemplate());
    }
    // "0" prints failed receipts unchanged. Any other value is read as hex start codes, with
    // printCsCancel as the end codes.
    if (failed && settings.printCsScNotZero != "0") {
        const std::string start = HexTextToBytes(settings.printCsScNotZero);
        const std::string end = HexTextToBytes(settings.printCsCancel);
        support::LogPrintfAsync('p',
                                "HubroS-PRT: Stop code [%s] send printer control start code[%s] and end code "
                                "[%s]for failed transaction",
                                stopCode.c_str(), start.c_str(), end.c_str());
        text = start + "\n\r" + text;
        // The replacement has the same length as the rule, so line widths stay.
        ReplaceAll(text, "======", "###   ");
        ReplaceAll(text, "------", "###   ");
        text += "\n\r" + end;
    }
    PrintEntry entry{fmt.Format("%@01"), fmt.Format("%@05"), fmt.Format("%@02"), destination,
                     receiptPath,        text,               winPrint};
    list.push_back(std::move(entry));
    support::LogPrintfAsync('p', "HubroS-PRT: Receipt added to print queue[\n\r%s\n\r]", text.c_str());
}

}  // namespace receipts
