/*
 * Runs one module's check: it identifies the type when it is unknown, reads the module's next
 * transaction number, moves the INI bookkeeping forward when the module has already overwritten
 * records that were never copied, then fetches and stores records one by one until none is left or
 * the service stops. The bookkeeping is a decimal number under [Modules], keyed by the
 * four-hex-digit address, and is read again before every record. CServiceFetchReport gives the
 * shared fetch steps the service's log lines and its conversion. Every failure is caught in the
 * check, logged and turned into 0.
 */
#include "services/docking/guarded_module.h"

#include <cstdlib>
#include <ctime>
#include <exception>

#include "engineclient/module_requests.h"
#include "platform/ini/ini.h"
#include "services/docking/qa_conversion.h"
#include "services/docking/qa_fetch.h"
#include "services/docking/qa_requests.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace docking {

namespace {

constexpr const char* kModulesSection = "Modules";
constexpr size_t kNumberSize = 32;
constexpr size_t kServiceTypeLength = 5;

// The service's words around the shared fetch steps.
class CServiceFetchReport final : public IQaFetchReport {
public:
    // Holds only a reference; the context is the guard's own, which outlives every check.
    explicit CServiceFetchReport(const CGuardContext& context) : context_(context) {}

    void UserListStarting(const CQaModuleState& m) override {
        support::LogPrintfAsync('m', "%4.4X: Downloading user database from [%s]", m.address,
                                m.typeName.c_str());
    }
    void UserListLoaded(const CQaModuleState& m) override {
        support::LogPrintfAsync('.', "%4.4X:   -> User database downloaded from [%s]", m.address,
                                m.typeName.c_str());
    }
    std::string UserListFailure() const override { return "Error while downloading userbase"; }
    void FetchingRecord(const CQaModuleState& m, uint32_t n) override {
        support::LogPrintf('m', "%4.4X: Downloading next record [%d] ?", m.address,
                           static_cast<int>(n));
    }
    void FindReplied(const CQaModuleState& m, const ReplyBuffer& reply) override {
        support::LogPrintf('c', "%4.4X:   -> r2[%d]", m.address, reply[2]);
    }
    // Only the no-engine and failed codes are logged; any other result passes without a line.
    void FindFailed(const CQaModuleState& m, int result) override {
        if (result == MODULE_NO_ENGINE)
            support::LogPrintf('*', "%4.4X:   -> Engine/Server is not running", m.address);
        else if (result == MODULE_FAILED)
            support::LogPrintf('*', "%4.4X:   -> [%s] Find records -> is not responding.",
                               m.address, m.typeName.c_str());
    }
    void FluidNameFailed(const CQaModuleState& m, int result) override {
        if (result == MODULE_NO_ENGINE)
            support::LogPrintf('*', "%4.4X:   -> Server is not running", m.address);
        else if (result == MODULE_FAILED)
            support::LogPrintf('*', "%4.4X:   -> [%s] is not responding.", m.address,
                               m.typeName.c_str());
    }
    void Convert(support::CExtFormat& fmt, const CQaModuleState& m, const CQaRecord& record,
                 const std::string& fluidName) override {
        // The current wall-clock time is taken at each conversion, not once per check.
        ConvertQaTransaction(fmt, m, record, fluidName, context_.iniPath, std::time(nullptr));
    }

private:
    const CGuardContext& context_;
};

}  // namespace

// The type name may be empty; the first check then identifies the module before looking its type
// up.
GuardedModule::GuardedModule(uint16_t address, std::string typeName, const CGuardContext& context)
    : context_(context), key_(FourDigitHexAddress(address)) {
    module_.address = address;
    module_.typeName = std::move(typeName);
}

GuardedModule::~GuardedModule() = default;

uint32_t GuardedModule::GetLastDownloadedTransNo() const {
    const std::string text =
        platform::Ini::GetString(kModulesSection, key_, "", context_.iniPath, kNumberSize);
    // Base 0: a missing or empty key gives 0, "0x1A" gives 26, and a leading zero reads as octal,
    // so "012" gives 10; the values written here are plain decimal.
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

void GuardedModule::SetLastDownloadedTransNo(uint32_t n) const {
    // Ini writes are atomic and synced: the value is on disk before the next record.
    if (!platform::Ini::WriteString(kModulesSection, key_, std::to_string(static_cast<int>(n)),
                                    context_.iniPath))
        throw support::MsgError("Could not write [" + std::string(kModulesSection) + "] " + key_ +
                                "=" + std::to_string(static_cast<int>(n)) + " to " +
                                context_.iniPath);
}

void GuardedModule::Identify(IEngineLink* engine) {
    support::LogPrintf('m', "%4.4X: Identify the module.", module_.address);
    const std::string text = IdentifyModule(engine, module_.address);
    // Only the first five characters name the type; a shorter reply is kept whole.
    module_.typeName = text.substr(0, kServiceTypeLength);
    support::LogPrintf('m', "%4.4X:   -> It is a [%s].", module_.address, module_.typeName.c_str());
}

// The module has overwritten records never copied: go on from the oldest it holds.
void GuardedModule::Resynchronise(uint32_t first) {
    const uint32_t stored = GetLastDownloadedTransNo();
    if (!NeedsResync(stored, first)) return;
    support::LogPrintf(
        'i', "%4.4X:   -> Next TransNo[%d] is lower than First TransNo[%d] in QA -> RESYNC",
        module_.address, static_cast<int>(stored + 1), static_cast<int>(first));
    // Storing first - 1 makes the next fetch ask for first: with 40 stored and first 100, 99 is
    // written, record 100 comes next, and 41 to 99 are skipped for good.
    SetLastDownloadedTransNo(first - 1);
    support::LogPrintf(
        'i', "%4.4X:      -> Next TransNo[%d] to download is set to First TransNo[%d] in QA.",
        module_.address, static_cast<int>(GetLastDownloadedTransNo() + 1), static_cast<int>(first));
}

// One record after the other until the module has no next one. The
// bookkeeping moves only after a record's commit, so a record is never lost.
void GuardedModule::Download(IEngineLink* engine) {
    CServiceFetchReport report(context_);
    const CDockedStore store{context_.iniPath, context_.connectionText, context_.stageHook};
    support::CExtFormat fmt;
    while (!StopRequested()) {
        // Read from the file each time, so it follows the write made at the end of the previous
        // round.
        const uint32_t n = GetLastDownloadedTransNo() + 1;
        CQaRecord record;
        if (!FetchQaRecord(engine, module_, n, fmt, record, report)) break;
        // Taken before storage and before RemoveAll empties the format, for the log line below.
        const std::string moduleNumber = fmt.Format("%@01");
        // A throw here leaves the bookkeeping where it was and ends the check through its catch;
        // when a later pass finds the module again, the same record is fetched again.
        const CDockedResult result = InsertDockedTransaction(fmt, module_, record, store);
        fmt.RemoveAll();
        // Moves on even when nothing new was stored, because that record is already in the
        // database.
        SetLastDownloadedTransNo(n);
        if (result.stored)
            support::LogPrintf('.',
                               "%4.4X:   -> Transaction[%s] downloaded and added as "
                               "Transaction[%u] to PC database",
                               module_.address, moduleNumber.c_str(), result.transactionNo);
    }
    // A stop ends the check quietly, without the all-downloaded line.
    if (StopRequested()) return;
    support::LogPrintf('m', "%4.4X:   -> Transaction[%d] not found, all records downloaded.",
                       module_.address, static_cast<int>(GetLastDownloadedTransNo() + 1));
}

int GuardedModule::CheckModuleTransactions(IEngineLink* engine) {
    try {
        support::LogPrintf('m', "%4.4X: Check for new transactions", module_.address);
        if (module_.typeName.empty()) Identify(engine);
        const QaTypeInfo* type = FindQaType(module_.typeName);
        // A type missing from the table fails the check, so the guard drops the module.
        if (!type) throw support::MsgError("Module type not supported");
        // Must be set before StoreSpan uses it below.
        module_.capacity = type->capacity;
        support::LogPrintf('m', "%4.4X: %s Download transactions", module_.address,
                           module_.typeName.c_str());
        uint32_t next = 0;
        if (ReadNextTransactionNo(engine, module_.address, next) != MODULE_OK)
            throw support::MsgError("Could not get last transaction number");
        if (next == 1)
            support::LogPrintf('m', "%4.4X:   -> Transaction database is empty", module_.address);
        // 0 also means an empty store: nothing to say, nothing to book.
        if (next <= 1) return 1;
        const CStoreSpan span = StoreSpan(next, module_.capacity);
        support::LogPrintf('m', "%4.4X:   -> First TransNo[%d] and Last TransNo[%d]",
                           module_.address, static_cast<int>(span.first),
                           static_cast<int>(span.last));
        // Comes before the download so that the first fetch starts inside what the module still
        // holds.
        Resynchronise(span.first);
        Download(engine);
        return 1;
    } catch (const support::MsgError& e) {
        support::LogPrintf('*', "%4.4X:   -> %s", module_.address, e.c_str());
    } catch (const std::exception& e) {
        support::LogPrintf('*', "%4.4X:   -> e[%s]", module_.address, e.what());
    }
    return 0;
}

}  // namespace docking
