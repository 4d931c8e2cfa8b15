// A printer-module tank: the 32-byte record of the control's port in the
// module's tank table, read over the poll thread's engine link and written
// over a link of its own to the engine the control names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "controls/Levlo/tank_values.h"
#include "engineclient/engine_link.h"

namespace levlo {

// Nothing when the record could not be read.
std::optional<TankValues> ReadPrinterTank(IEngineLink* engine, uint16_t address, int port);

// False when no engine could be had or the write failed.
bool WritePrinterTank(const std::string& serverName, uint16_t address, int port,
                      const TankValues& values);

}  // namespace levlo
