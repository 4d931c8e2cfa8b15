// What every validation works with: the service's settings, the connection
// text of the system database and the question to the dealer-system drivers.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "services/database/hubro_settings.h"

namespace hubro {

// The name of the first driver that accepts the job text, or nothing.
using AskDriversFn = std::function<std::optional<std::string>(const std::string& job)>;

struct CValidationContext {
    const CHubroSettings& settings;
    std::string connectionText;
    AskDriversFn askDrivers;  // empty: no drivers
};

}  // namespace hubro
