// The checks that the module requests to the service address call, and the
// transaction handler. The dispatcher knows only this interface; the
// validation, tank, transaction, receipt and pump work plug in behind it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/odbc/db_error.h"

namespace hubro {

// The work-order check inside a transaction record. A refusal there ends the
// record without its row, so a database failure must not read as one.
struct CJobCheck {
    enum class Verdict {
        Valid,     // a work-order row, or a dealer-system driver accepts
        NotValid,  // no row (a failure about the data counts as none), no driver accepts
        Failed,    // the database failed in a way a record is spooled for, or a busy driver
                   // could not be asked in time; no driver accepts
    };
    Verdict verdict = Verdict::NotValid;
    std::optional<platform::odbc::DbError> failure;  // with Failed: the database's failure
    // With Failed: a dealer-system driver was busy (a forward in hand) until the
    // record's wait for it ran out; none accepted before it.
    bool driverWaitRanOut = false;
};

struct CHubroSettings;

class IRequestHandlers {
public:
    virtual ~IRequestHandlers() = default;

    // 0: refused; otherwise bits 0..15 the employee number and bits 16..23 the
    // rights mask (A = bit 16 .. H = bit 23).
    virtual uint32_t IsUserValid(const std::string& pin) = 0;
    // 1: accepted, 0: refused.
    virtual uint32_t IsJobValid(const std::string& job) = 0;
    virtual uint32_t IsJobValid2(const std::string& tank, const std::string& job) = 0;
    // IsJobValid inside a transaction record: the same check, but a failure of
    // the database itself is Failed, not a refusal.
    virtual CJobCheck CheckJobInRecord(const std::string& job) {
        return {IsJobValid(job) != 0 ? CJobCheck::Verdict::Valid : CJobCheck::Verdict::NotValid, {}};
    }
    // 1: the tank may give the volume; 0: it may not. Any other value is
    // passed to the module unchanged.
    virtual uint32_t IsTankValid(const std::string& tank, const std::string& volume) = 0;
    // The work-order volume check of a tank request that carries a job.
    virtual uint32_t IsTankValid2(const std::string& tank, const std::string& volume,
                                  const std::string& job) = 0;
    // One finished dispense: `record[i]` is byte i + 4 of the 63-byte frame,
    // up to and including its checksum. Catches its own failures. True: the
    // module is acknowledged, whatever became of the record. False: the
    // record is kept nowhere (neither stored nor spooled), so no answer goes
    // back and the module sends it again after its wait.
    virtual bool ProcessForwardTransaction(std::span<const uint8_t> record) = 0;
    // The service's address is about to be registered: this run of the service
    // starts now (no frame has come yet).
    virtual void RunStarts() {}
    // Ends the handlers' own workers; called by StopService once no frame can
    // arrive any more.
    virtual void Stop() {}
    // The time limit of one request, arrival to answer, in ms; 0: none.
    virtual int RequestTimeLimitMs() const { return 0; }
};

// What the service knows when it builds its handlers: the settings as
// normalised at start, the connection text of the system database and the
// service's own INI file. It outlives the handlers.
struct CServiceContext {
    const CHubroSettings& settings;
    std::string connectionText;
    std::string iniFile;
};

// The handlers until the validation and transaction work is in place: every
// check is logged and refused, every transaction is logged and acknowledged
// without being stored (a module must never wait for an acknowledgement).
std::unique_ptr<IRequestHandlers> MakeRefusingHandlers(const CServiceContext& context);

}  // namespace hubro
