/*
 * Runs one download pass. Run connects to the engine. Fetch identifies the module and opens the
 * output file. Resynchronise picks the record to go on from, and Download fetches each record in
 * turn, then appends its formatted line, syncs it and records it in [DB] LastRecord. The module
 * state and the four last lines stay in the object between passes, while each pass rereads its
 * settings from the INI file. Failures travel as exceptions up to Run, which shows and logs them
 * and then rearms the timer.
 */
#include "tools/download/fetch_pass.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "engineclient/module_requests.h"
#include "platform/fs/append_guard.h"
#include "platform/fs/fd_io.h"
#include "platform/fs/unique_fd.h"
#include "services/docking/qa_fetch.h"
#include "services/docking/qa_requests.h"
#include "support/ext_format.h"
#include "support/log_writer.h"
#include "support/msg_error.h"
#include "tools/download/download_settings.h"
#include "tools/download/tool_fetch_report.h"

namespace download {

namespace {

constexpr const char* kNoTrans = "No Trans";

std::string Printf(const char* format, auto... values) {
    // The length is measured first with a null buffer, then the text is written into a string one
    // byte longer for the terminator, which resize drops: "%d" with 42 gives n=2, a 3-byte buffer,
    // then "42". A format error or an empty result gives "".
    const int n = std::snprintf(nullptr, 0, format, values...);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string LocalTime(time_t t) {
    struct tm tm {};
    char text[32] = "";
    // When localtime_r fails, the text stays empty.
    if (::localtime_r(&t, &tm)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// The bytes a text-mode write of the line and its line end gave: every line
// feed as CR LF. Other programs read these files.
std::string TextModeLine(const std::string& line) {
    std::string out;
    out.reserve(line.size() + 2);
    for (char c : line) {
        // Example: "a\nb" becomes "a\r\nb\r\n".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out + "\r\n";
}

// A record's line in the file whole and once, or not at all: unless it is
// written, on disk and counted in [DB] LastRecord, the file is cut back to
// where it was, so that the next pass, which writes the same record again,
// leaves neither half a line nor the line twice for the program that imports
// the file. A cut that fails is logged; the failure that led to it is what
// the pass reports.
void CutBack(platform::AppendGuard& append, const std::string& fileName, unsigned address) {
    if (append.CutBack()) return;
    // errno is saved first because the logging call could change it.
    const int error = errno;
    support::LogPrintf('*', "%4.4X:   -> Could not cut file[%s] back to %lld bytes: %s", address,
                       fileName.c_str(), append.Length(), std::strerror(error));
}

}  // namespace

bool SyncToDisk(int fd) {
    return ::fdatasync(fd) == 0 || errno == EINVAL;  // EINVAL: a device that keeps nothing
}

CFetchPass::CFetchPass(CFetchPassOptions options, IFetchView& view)
    : options_(std::move(options)), view_(view) {
    // Each slot starts as "No Trans", so the view never shows an empty line.
    lines_.fill(kNoTrans);
}

void CFetchPass::Open() {
    Activity("No updates have been made");
    lines_.fill(kNoTrans);
    view_.SetLastLines(lines_);
    view_.SetModule("Not identified");
    view_.SetTimes("N/A", "");
    // The address is read before SetTimer and before any pass, and every log line of a pass uses
    // it.
    module_.address = ReadModuleAddress(options_.iniPath);
    SetTimer();
}

void CFetchPass::SetTimer() {
    const time_t now = options_.now();
    const uint32_t minutes = ReadTimeMinutes(options_.iniPath);
    if (minutes == 0) {
        view_.StopTimer();
        view_.SetTimes(LocalTime(now), "NoTimer");
        return;
    }
    // Minutes become milliseconds in 64 bits: 5 minutes gives 300000 ms, and the next-time text is
    // now plus 300 seconds.
    view_.StartTimer(static_cast<int64_t>(minutes) * 60000);
    view_.SetTimes(LocalTime(now), LocalTime(now + static_cast<time_t>(minutes) * 60));
}

void CFetchPass::Activity(const std::string& text) {
    view_.SetActivity(text);
}

void CFetchPass::Run() {
    // The timer is stopped here and rearmed by SetTimer at the end, so the next timed pass comes a
    // full period after this one ends.
    view_.StopTimer();
    const unsigned address = module_.address;
    support::LogPrintf('.', "%4.4X: Check for new transactions", address);
    view_.SetProgress(0);
    Activity("Connecting to server");
    support::LogPrintf('c', "%4.4X: Connect to server.", address);
    ComPtr<IEngineLink> engine;
    try {
        engine = options_.connect();
        if (!engine) throw support::MsgError("Could not connect to server.");
        Fetch(engine.Get());
    } catch (const support::MsgError& e) {
        Activity(e.Text());
        support::LogPrintf('*', "%4.4X:   -> %s", address, e.c_str());
    } catch (const std::exception& e) {
        Activity(e.what());
        support::LogPrintf('*', "%4.4X:   -> %s", address, e.what());
    }
    // Released once, whichever way the pass went.
    engine.Reset();
    SetTimer();
}

void CFetchPass::Identify(IEngineLink* engine) {
    Activity("Identify the module");
    // typeName is kept between passes, so a module is identified once per dialog; only an empty
    // reply makes the next pass ask again.
    const std::string text = docking::IdentifyModule(engine, module_.address);
    // The whole reply text: a longer name is not one of the four types.
    module_.typeName = text;
    view_.SetModule(
        Printf("%s at address [%4.4X]", text.c_str(), static_cast<unsigned>(module_.address)));
    support::LogPrintf('m', "%4.4X:   -> It is a [%s].", module_.address, text.c_str());
}

void CFetchPass::Fetch(IEngineLink* engine) {
    const unsigned address = module_.address;
    Activity("Connected to server");
    support::LogPrintf('c', "%4.4X:   -> Connected to server.", address);
    if (module_.typeName.empty()) Identify(engine);
    // An unsupported type throws on every pass without asking the module again, because typeName
    // stays set.
    const docking::QaTypeInfo* type = docking::FindQaType(module_.typeName);
    if (!type) throw support::MsgError("Module type not supported");
    module_.capacity = type->capacity;
    support::LogPrintf('.', "%4.4X: %s Download transactions", address, module_.typeName.c_str());

    // Read and write, created when missing, never truncated, written at its end.
    const std::string fileName = ReadFileName(options_.iniPath);
    // The lseek to the end both checks the descriptor and places each write after the existing
    // lines.
    platform::UniqueFd file(::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (file.Get() < 0 || ::lseek(file.Get(), 0, SEEK_END) < 0)
        throw support::MsgError("Could not open file[" + fileName + "].");

    uint32_t next = 0;
    if (docking::ReadNextTransactionNo(engine, module_.address, next) != MODULE_OK)
        throw support::MsgError("Could not get last transaction number");
    if (next == 1) {
        Activity("Transaction database is empty");
        support::LogPrintf('.', "%4.4X:   -> Transaction database is empty", address);
    }
    // 0 also means an empty store: nothing to say, LastRecord as it was.
    if (next <= 1) return;
    // The oldest and newest numbers come from docking::StoreSpan, given next and the module's
    // capacity.
    const docking::CStoreSpan span = docking::StoreSpan(next, module_.capacity);
    support::LogPrintf('m', "%4.4X:   -> First TransNo[%d] and Last TransNo[%d]", address,
                       static_cast<int>(span.first), static_cast<int>(span.last));
    const uint32_t start = Resynchronise(span.first);
    // Example: LastRecord 120 and last 150 give a range of 30, and writing record 121 sets the
    // position to 1.
    view_.SetProgressRange(static_cast<int>(span.last) - static_cast<int>(start));
    Download(engine, file.Get(), fileName, start, span.last);
}

// The module has overwritten records never written: go on from the oldest it holds.
uint32_t CFetchPass::Resynchronise(uint32_t first) {
    // Example: LastRecord=10 while the module's oldest is 50: 49 is written, read back and
    // returned, so Download starts at 50.
    const uint32_t stored = ReadLastRecord(options_.iniPath);
    if (!docking::NeedsResync(stored, first)) return stored;
    support::LogPrintf(
        'i', "%4.4X:   -> Last TransNo[%d] is lower than First TransNo[%d] in QA -> RESYNC",
        module_.address, static_cast<int>(stored), static_cast<int>(first));
    if (!WriteLastRecord(options_.iniPath, first - 1)) ThrowLastRecordFailure(first - 1);
    // The value is read back from the file rather than taken as first - 1, so the pass goes on
    // from what the INI file holds.
    const uint32_t now = ReadLastRecord(options_.iniPath);
    support::LogPrintf(
        'i', "%4.4X:      -> Next TransNo[%d] to download is set to First TransNo[%d] in QA.",
        module_.address, static_cast<int>(now + 1), static_cast<int>(first));
    return now;
}

void CFetchPass::ThrowLastRecordFailure(uint32_t n) const {
    throw support::MsgError("Could not write [DB] LastRecord=" +
                            std::to_string(static_cast<int>(n)) + " to " + options_.iniPath);
}

void CFetchPass::AddLine(const std::string& line) {
    // Slot 0 holds the oldest line: after lines A to E, the slots hold B, C, D, E.
    for (size_t i = 0; i + 1 < lines_.size(); ++i) lines_[i] = lines_[i + 1];
    lines_.back() = line;
    view_.SetLastLines(lines_);
}

void CFetchPass::Downloading(uint32_t n) {
    const std::string text = Printf("Downloading transaction number [%d]", static_cast<int>(n));
    Activity(text);
    support::LogPrintf('m', "%4.4X: %s", module_.address, text.c_str());
}

void CFetchPass::Download(IEngineLink* engine, int fd, const std::string& fileName, uint32_t start,
                          uint32_t last) {
    const std::string lineFormat = ReadFormat(options_.iniPath);
    // The report gets the time once, at the start of Download, so each record in this pass that
    // has no time of its own gets the same one.
    CToolFetchReport report([this](const std::string& text) { Activity(text); }, options_.iniPath,
                            options_.connectionText, lineFormat, options_.now());
    support::CExtFormat fmt;
    // Numbers run from LastRecord plus one until FetchQaRecord finds none. n then holds the first
    // number not found, which the closing message names.
    uint32_t n = start + 1;
    Downloading(n);
    for (;;) {
        docking::CQaRecord record;
        if (!docking::FetchQaRecord(engine, module_, n, fmt, record, report)) break;
        const std::string line = fmt.Format(lineFormat);
        // The guard notes the file's length before this line, so CutBack can restore it.
        platform::AppendGuard append(fd);
        if (!platform::WriteAll(fd, TextModeLine(line)) || !options_.syncFile(fd)) {
            CutBack(append, fileName, module_.address);
            throw support::MsgError("Could not write file[" + fileName + "].");
        }
        // The values are cleared so that nothing from this record carries into the next record's
        // line.
        fmt.RemoveAll();
        // LastRecord moves only after the line is synced, and Keep comes only after that. A
        // failure at either step cuts the line off, and the next pass writes it again.
        if (!WriteLastRecord(options_.iniPath, n)) {
            CutBack(append, fileName, module_.address);
            ThrowLastRecordFailure(n);
        }
        append.Keep();
        AddLine(line);
        support::LogPrintf('.', "%4.4X:   -> Transaction [%d] downloaded and added to file [%s].",
                           module_.address, static_cast<int>(n), fileName.c_str());
        view_.SetProgress(static_cast<int>(n - start));
        // Example: n=121 with last 150 shows "121 of 150 ".
        view_.SetCounter(Printf("%i of %i ", static_cast<int>(n), static_cast<int>(last)));
        Downloading(++n);
    }
    const std::string done =
        Printf("Transaction [%d] not found, all records downloaded.", static_cast<int>(n));
    Activity(done);
    support::LogPrintfAsync('.', "%4.4X:   -> %s", module_.address, done.c_str());
}

}  // namespace download
