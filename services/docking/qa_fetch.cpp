/*
 * Fetches record n from a module in a fixed order: type check, user table (read only while
 * module.userListLoaded is false), find request, length check, decode, tank fluid name, and
 * finally the report's conversion. The table is loaded before the conversion so that a conversion
 * that looks up the operator name finds it. Every step's outcome is passed to the report.
 */
#include "services/docking/qa_fetch.h"

#include "engineclient/module_requests.h"
#include "support/msg_error.h"

namespace docking {

int FetchQaRecord(IEngineLink* engine, CQaModuleState& module, uint32_t n, support::CExtFormat& fmt,
                  CQaRecord& record, IQaFetchReport& report) {
    // rfind at position 0 is a prefix test, so "QA411" passes and "XQA" does not.
    if (module.typeName.rfind("QA", 0) != 0) throw support::MsgError("Module not supported");
    if (!module.userListLoaded) {
        report.UserListStarting(module);
        const QaTypeInfo* type = FindQaType(module.typeName);
        if (!type) throw support::MsgError("QA type not supported");
        if (ReadUserList(engine, *type, module) != MODULE_OK)
            throw support::MsgError(report.UserListFailure());
        // userListLoaded is set only after a successful read, so a failed read is tried again on
        // the next call.
        module.userCount = type->userCount;
        module.userListLoaded = true;
        report.UserListLoaded(module);
    }
    report.FetchingRecord(module, n);
    ReplyBuffer reply{};
    if (const int result = FindRecord(engine, module.address, n, reply); result != MODULE_OK) {
        report.FindFailed(module, result);
        return 0;
    }
    report.FindReplied(module, reply);
    // A reply of any other length holds no record. It returns 0 and is not reported as a failure.
    if (reply[BusFrame::kLength] != kRecordFrameLength) return 0;
    // `record` is overwritten only after the length check has passed.
    record = DecodeQaRecord(reply.data());
    std::string fluidName;
    if (const int result = ReadFluidName(engine, module.address, record.tank, fluidName);
        result != MODULE_OK) {
        report.FluidNameFailed(module, result);
        return 0;
    }
    report.Convert(fmt, module, record, fluidName);
    return 1;
}

}  // namespace docking
