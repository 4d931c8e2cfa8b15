// The service's answers to the modules' validation requests: operators, work
// orders and tanks against the system database, the dealer-system drivers
// and the tank monitor. Transactions go to the handler given (until they are
// stored, the one that acknowledges without storing).
#pragma once

#include <memory>

#include "services/database/request_handlers.h"
#include "services/database/validation/validation_context.h"

namespace hubro {

class CValidationHandlers : public IRequestHandlers {
public:
    // askDrivers empty: the service's own driver list. transactions null: the
    // transaction records are logged and acknowledged without being stored.
    CValidationHandlers(const CServiceContext& context, AskDriversFn askDrivers = {},
                        std::unique_ptr<IRequestHandlers> transactions = nullptr);

    uint32_t IsUserValid(const std::string& pin) override;
    uint32_t IsJobValid(const std::string& job) override;
    uint32_t IsJobValid2(const std::string& tank, const std::string& job) override;
    CJobCheck CheckJobInRecord(const std::string& job) override;
    uint32_t IsTankValid(const std::string& tank, const std::string& volume) override;
    uint32_t IsTankValid2(const std::string& tank, const std::string& volume,
                          const std::string& job) override;
    bool ProcessForwardTransaction(std::span<const uint8_t> record) override;
    int RequestTimeLimitMs() const override;

    const CValidationContext& Context() const { return validation_; }

private:
    CValidationContext validation_;
    std::unique_ptr<IRequestHandlers> transactions_;
};

// parts.makeHandlers of the service.
std::unique_ptr<IRequestHandlers> MakeValidationHandlers(const CServiceContext& context);

}  // namespace hubro
