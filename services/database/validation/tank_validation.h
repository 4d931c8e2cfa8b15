// Tank requests: may the tank give (fresh) or take (waste) the volume, by its
// level sources or its stock, and does the work order still allow it.
#pragma once

#include <cstdint>
#include <string>

#include "services/database/validation/validation_context.h"

namespace hubro {

// 1 when the tank may give or take the volume text ("12.50"), else 0.
uint32_t IsTankValid(const CValidationContext& context, const std::string& tank,
                     const std::string& volume);
// 1 when the work order allows the volume of the tank's fluid, or is not in
// table JobNumber, or the check is off ([JobValidation] CheckDepleted).
uint32_t IsTankValid2(const CValidationContext& context, const std::string& tank,
                      const std::string& volume, const std::string& job);

}  // namespace hubro
