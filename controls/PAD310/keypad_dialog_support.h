// What the keypad's two settings dialogs share: their engine link, the boxes
// they report failures with (captioned "PAD", Retry or Cancel) and the stage
// texts of those boxes.
#pragma once

#include <string>

#include "engineclient/engine_link.h"

namespace pad {

// A link to the engine the control names.
ComPtr<IEngineLink> ConnectKeypadEngine(const std::string& serverName);

// "Could not connect to server", "Error while loading stage[%d]", "Error
// while saving stage[%d]": true when the user chose Retry.
bool RetryNoEngine();
bool RetryLoading(int stage);
bool RetrySaving(int stage);

}  // namespace pad
