// A printer-module tank: the 32-byte record of the control's port in the
// module's tank table, read over the poll thread's engine link and written
// over a link of its own to the engine the control names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "controls/Levlo/tank_edit.h"
#include "controls/Levlo/tank_values.h"
#include "engineclient/engine_link.h"

namespace levlo {

// Nothing when the record could not be read.
std::optional<TankValues> ReadPrinterTank(IEngineLink* engine, uint16_t address, int port);

// Puts the user's changes onto the record the module holds now: under the
// PC's module-memory lock the record is read again, the changed fields and
// the stock's change are put onto it (every other byte as the module has it)
// and it is written whole. Nothing when no engine could be had or the read or
// the write failed.
std::optional<TankWritten> WritePrinterTank(const std::string& serverName, uint16_t address,
                                            int port, const TankEdit& edit);

}  // namespace levlo
