// How the LED display dialogs talk to the display: a link of their own to
// the control's engine, single menu entries read (command 0, value 0) and
// written (command 3 with the 32-bit value) in 12-byte requests, and the
// Retry/Cancel boxes (caption "Error") they report failures with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engineclient/engine_link.h"

namespace led {

ComPtr<IEngineLink> ConnectLedEngine(const std::string& serverName);

// The entry's value: the first four value bytes of the reply, low byte
// first; nothing when the module did not answer.
std::optional<uint32_t> ReadLedEntry(IEngineLink* link, int32_t address, uint16_t code);
// True when the module answered.
bool WriteLedEntry(IEngineLink* link, int32_t address, uint16_t code, uint32_t value);

// "Could not connect to server" and "No unit response": true for Retry.
bool RetryNoEngine();
bool RetryNoResponse();

}  // namespace led
