// The download tool's words around the shared fetch steps (activity line and
// log), and its conversion: the operator's name from table User or, when the
// line template asks for it, from the module's list; the fluid's name and part
// number from table Fluid or the module; the module's address as "PA".
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "services/docking/qa_fetch.h"

namespace download {

class CToolFetchReport final : public docking::IQaFetchReport {
public:
    CToolFetchReport(std::function<void(const std::string&)> activity, std::string iniPath,
                     std::string connectionText, std::string lineFormat, time_t now);

    void UserListStarting(const docking::CQaModuleState& module) override;
    void UserListLoaded(const docking::CQaModuleState& module) override;
    std::string UserListFailure() const override;
    void FetchingRecord(const docking::CQaModuleState& module, uint32_t n) override;
    void FindReplied(const docking::CQaModuleState& module,
                     const docking::ReplyBuffer& reply) override;
    void FindFailed(const docking::CQaModuleState& module, int result) override;
    void FluidNameFailed(const docking::CQaModuleState& module, int result) override;
    void Convert(support::CExtFormat& fmt, const docking::CQaModuleState& module,
                 const docking::CQaRecord& record, const std::string& fluidName) override;

private:
    void Failure(const docking::CQaModuleState& module, const std::string& text);
    void NotResponding(const docking::CQaModuleState& module);

    std::function<void(const std::string&)> activity_;
    std::string iniPath_;
    std::string connectionText_;
    std::string lineFormat_;
    time_t now_;
};

}  // namespace download
