/*
 * Gives the dispatcher a handler set that answers every module check with 0, a refusal, and
 * acknowledges every transaction record without storing it, logging each call under the '*'
 * category. MakeRefusingHandlers builds it; the service context it is given is not read, and the
 * class keeps no state between calls.
 */
#include <cstdio>

#include "services/database/pin_mask.h"
#include "services/database/request_handlers.h"
#include "support/log_writer.h"

namespace hubro {

namespace {

class CRefusingHandlers final : public IRequestHandlers {
public:
    // The PIN reaches the log only through MaskPin; the job, tank and volume texts of the other
    // checks are logged as received.
    uint32_t IsUserValid(const std::string& pin) override {
        support::LogPrintfAsync(
            '*', "HubroS-IUV: IsUserValid Pin[%s] -> refused, no operator validation",
            MaskPin(pin).c_str());
        // 0 is the refusal, so no employee number or rights bits go back to the module.
        return 0;
    }
    uint32_t IsJobValid(const std::string& job) override {
        support::LogPrintfAsync(
            '*', "HubroS-IJV: IsJobValid Job[%s] -> refused, no work-order validation",
            job.c_str());
        return 0;
    }
    uint32_t IsJobValid2(const std::string& tank, const std::string& job) override {
        support::LogPrintfAsync(
            '*', "HubroS-IJV2: IsJobValid2 Tank[%s] Job[%s] -> refused, no work-order validation",
            tank.c_str(), job.c_str());
        return 0;
    }
    uint32_t IsTankValid(const std::string& tank, const std::string& volume) override {
        support::LogPrintfAsync(
            '*', "HubroS-ITV: IsTankValid Tank[%s] Volume[%s] -> refused, no tank validation",
            tank.c_str(), volume.c_str());
        return 0;
    }
    uint32_t IsTankValid2(const std::string& tank, const std::string& volume,
                          const std::string& job) override {
        support::LogPrintfAsync(
            '*',
            "HubroS-ITV2: IsTankValid2 Tank[%s] Volume[%s] Job[%s] -> refused, no tank validation",
            tank.c_str(), volume.c_str(), job.c_str());
        return 0;
    }
    // True makes the dispatcher acknowledge the frame, so the module drops the record although
    // nothing kept it; false would leave it unanswered and the module would send it again after
    // each wait.
    bool ProcessForwardTransaction(std::span<const uint8_t> record) override {
        support::LogPrintfAsync('*',
                                "HubroS-FWT: ProcessForwardTransaction [%zu] bytes -> not stored, "
                                "no transaction storage",
                                record.size());
        return true;
    }
};

}  // namespace

std::unique_ptr<IRequestHandlers> MakeRefusingHandlers(const CServiceContext&) {
    return std::make_unique<CRefusingHandlers>();
}

}  // namespace hubro
