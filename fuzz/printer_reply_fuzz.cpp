// A printer module's replies as the transaction download reads them: the
// type name, the store header, the user list, the find reply with its record
// and the fluid name, into the formatter's values. Texts stay inside their
// replies, a record is only taken from a whole find reply, and its date is
// one the formatter reads back as it was meant.
//
// Input: a few settings (split text, PC time, whether the module must be
// identified), then one reply per request the download sends: a byte that
// says whether it came, then the reply's content (length byte and bytes).

#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "engineclient/bus_frame.h"
#include "fuzz/fuzz_support.h"
#include "platform/com/engine_interfaces.h"
#include "platform/com/unknown.h"
#include "platform/ini/ini.h"
#include "platform/log/log_hook.h"
#include "services/docking/qa_conversion.h"
#include "services/docking/qa_fetch.h"
#include "services/docking/qa_requests.h"
#include "support/msg_error.h"

namespace {

using platform::HRESULT;

// An engine whose every transaction is answered from the input.
class CScriptEngine final : public platform::ComObject<CScriptEngine, platform::IEngineLink> {
public:
    explicit CScriptEngine(fuzz::Input& in) : in_(in) {}
    HRESULT MapAddress(uint32_t, uint32_t, platform::IEngineSink*) override {
        return platform::S_OK;
    }
    HRESULT Transact(uint8_t, const uint8_t*, uint8_t* replyLength, uint8_t* reply) override {
        if (replyLength) *replyLength = 0;
        if (in_.Empty() || !in_.Bool()) return platform::E_FAIL;
        const std::vector<uint8_t> content = in_.Bytes(kFrameMaxLength - 4);
        const size_t n = BuildReplyFrame(reply, content.data(), content.size());
        *replyLength = static_cast<uint8_t>(n);
        return platform::S_OK;
    }
    HRESULT GetModuleStatus(uint32_t, platform::ModuleStatusWords*) override {
        return platform::E_FAIL;
    }
    HRESULT ListModules(uint32_t, uint32_t* count, platform::ModuleListEntry*) override {
        *count = 0;
        return platform::S_OK;
    }

private:
    fuzz::Input& in_;
};

// The service's conversion; the checks look at what it set.
class CCheckingReport final : public docking::IQaFetchReport {
public:
    explicit CCheckingReport(std::string ini) : ini_(std::move(ini)) {}
    void UserListStarting(const docking::CQaModuleState&) override {}
    void UserListLoaded(const docking::CQaModuleState& m) override {
        FUZZ_CHECK(m.userCount == 32 || m.userCount == 64, "a user count the types do not have");
    }
    std::string UserListFailure() const override { return "user list"; }
    void FetchingRecord(const docking::CQaModuleState&, uint32_t) override {}
    void FindReplied(const docking::CQaModuleState&, const docking::ReplyBuffer&) override {}
    void FindFailed(const docking::CQaModuleState&, int) override {}
    void FluidNameFailed(const docking::CQaModuleState&, int) override {}
    void Convert(support::CExtFormat& fmt, const docking::CQaModuleState& m,
                 const docking::CQaRecord& record, const std::string& fluidName) override {
        FUZZ_CHECK(fluidName.size() <= kFrameMaxLength && fluidName.find('\0') == std::string::npos,
                   "a fluid name beyond its reply");
        FUZZ_CHECK(record.job.size() <= 16, "a job text longer than its field");
        docking::ConvertQaTransaction(fmt, m, record, fluidName, ini_, 1709625660);
    }

private:
    std::string ini_;
};

void CheckValues(const support::CExtFormat& fmt) {
    const std::string when = fmt.Format("%@10-%@12-%@13 %@14:%@15:%@16");
    int year = 0;
    FUZZ_CHECK(std::sscanf(when.c_str(), "%d-", &year) == 1, "no year: " + when);
    FUZZ_CHECK(year >= 2000 && year <= 2099, "a date the record cannot mean: " + when);
    FUZZ_CHECK(fmt.Format("%@04").size() <= 14, "an operator name longer than its entry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::SetLogHook(nullptr);
        return true;
    }();
    (void)quiet;
    static const std::string ini = fuzz::ScratchFolder() + "/Harbex.ini";
    static const bool rundir = [] {
        // The module-memory mutex lives in the runtime folder.
        ::setenv("VANTOR_RUNDIR", fuzz::ScratchFolder().c_str(), 1);
        return true;
    }();
    (void)rundir;
    fuzz::Input in(data, size);
    platform::Ini::WriteString("Service", "SplitChar", in.Text(3), ini);
    platform::Ini::WriteString("Service", "PcTime", in.Bool() ? "1" : "0", ini);
    const bool identify = in.Bool();

    platform::ComPtr<CScriptEngine> engine = platform::MakeCom<CScriptEngine>(in);
    docking::CQaModuleState module;
    module.address = 0x2000;
    if (identify) {
        std::string type;
        if (docking::Identify(engine.Get(), module.address, type) == 0) {
            FUZZ_CHECK(type.size() <= 16 && type.find('\0') == std::string::npos,
                       "a type name beyond its reply");
            module.typeName = type.substr(0, 5);
        }
    } else {
        module.typeName = in.Bool() ? "QA410" : "QA411";
    }
    uint32_t next = 0;
    (void)docking::ReadNextTransactionNo(engine.Get(), module.address, next);
    CCheckingReport report(ini);
    for (uint32_t n = 1; n <= 4 && !in.Empty(); ++n) {
        support::CExtFormat fmt;
        docking::CQaRecord record;
        try {
            if (docking::FetchQaRecord(engine.Get(), module, n, fmt, record, report) == 1)
                CheckValues(fmt);
        } catch (const support::MsgError&) {
            // a type it does not serve, a user list that did not come
        }
    }
    return 0;
}
