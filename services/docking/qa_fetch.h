// Fetching one record from a printer module: the user list once per module,
// the find request, the fluid name of the record's tank, the conversion. The
// docking service and the download tool run the same steps and differ in
// what they say about them and in their conversion (IQaFetchReport).
#pragma once

#include <cstdint>
#include <string>

#include "engineclient/engine_link.h"
#include "services/docking/qa_module.h"
#include "services/docking/qa_record.h"
#include "services/docking/qa_requests.h"
#include "support/ext_format.h"

namespace docking {

class IQaFetchReport {
public:
    virtual ~IQaFetchReport() = default;
    virtual void UserListStarting(const CQaModuleState& module) = 0;
    virtual void UserListLoaded(const CQaModuleState& module) = 0;
    // The failure text of a user list that could not be read.
    virtual std::string UserListFailure() const = 0;
    virtual void FetchingRecord(const CQaModuleState& module, uint32_t n) = 0;
    virtual void FindReplied(const CQaModuleState& module, const ReplyBuffer& reply) = 0;
    // A request that got no reply (MODULE_NO_ENGINE or MODULE_FAILED).
    virtual void FindFailed(const CQaModuleState& module, int result) = 0;
    virtual void FluidNameFailed(const CQaModuleState& module, int result) = 0;
    // Sets the record's values into the formatter.
    virtual void Convert(support::CExtFormat& fmt, const CQaModuleState& module,
                         const CQaRecord& record, const std::string& fluidName) = 0;
};

// 1: record n was fetched into `record` and converted into `fmt`; 0: the
// module holds no record n, or a request got no reply (reported). Throws
// support::MsgError: "Module not supported" (a type that does not begin with
// "QA"), "QA type not supported", the user-list failure, the conversion's texts.
int FetchQaRecord(IEngineLink* engine, CQaModuleState& module, uint32_t n, support::CExtFormat& fmt,
                  CQaRecord& record, IQaFetchReport& report);

}  // namespace docking
