/*
 * Adapts the free validation functions to IRequestHandlers. One CValidationContext is built at
 * construction and passed to every check, and transaction records go on to a second handler. The
 * context keeps a reference to the service context's settings, so those must outlive this object.
 */
#include "services/database/validation/validation_handlers.h"

#include "services/database/driverlayer/driver_layer.h"
#include "services/database/hubro_settings.h"
#include "services/database/validation/job_validation.h"
#include "services/database/validation/tank_validation.h"
#include "services/database/validation/user_lookup.h"

namespace hubro {

CValidationHandlers::CValidationHandlers(const CServiceContext& context, AskDriversFn askDrivers,
                                         std::unique_ptr<IRequestHandlers> transactions)
    : validation_{context.settings, context.connectionText, std::move(askDrivers)},
      transactions_(transactions ? std::move(transactions) : MakeRefusingHandlers(context)) {
    if (!validation_.askDrivers) {
        // Filled in after the member initializer stored the caller's function. The replacement
        // asks ServiceDriverLayer() afresh on each call.
        validation_.askDrivers = [](const std::string& job) {
            return driverlayer::ServiceDriverLayer().DriversIsJobnoValid(job);
        };
    }
}

uint32_t CValidationHandlers::IsUserValid(const std::string& pin) {
    return hubro::IsUserValid(validation_, pin);
}

uint32_t CValidationHandlers::IsJobValid(const std::string& job) {
    return hubro::IsJobValid(validation_, job);
}

CJobCheck CValidationHandlers::CheckJobInRecord(const std::string& job) {
    return hubro::CheckJobInRecord(validation_, job);
}

uint32_t CValidationHandlers::IsJobValid2(const std::string& tank, const std::string& job) {
    return hubro::IsJobValid2(validation_, tank, job);
}

uint32_t CValidationHandlers::IsTankValid(const std::string& tank, const std::string& volume) {
    return hubro::IsTankValid(validation_, tank, volume);
}

uint32_t CValidationHandlers::IsTankValid2(const std::string& tank, const std::string& volume,
                                           const std::string& job) {
    return hubro::IsTankValid2(validation_, tank, volume, job);
}

int CValidationHandlers::RequestTimeLimitMs() const {
    // The request time limit is the settings' storeTimeLimitMs.
    return validation_.settings.storeTimeLimitMs;
}

bool CValidationHandlers::ProcessForwardTransaction(std::span<const uint8_t> record) {
    return transactions_->ProcessForwardTransaction(record);
}

std::unique_ptr<IRequestHandlers> MakeValidationHandlers(const CServiceContext& context) {
    // Uses both defaults: the service's own driver list and the refusing transaction handler.
    return std::make_unique<CValidationHandlers>(context);
}

}  // namespace hubro
