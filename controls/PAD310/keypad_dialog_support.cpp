/*
 * Helpers shared by the keypad's settings dialogs: an engine link that uses the system INI path,
 * and "PAD" boxes that ask whether to retry a failed connect, load or save.
 */
#include "controls/PAD310/keypad_dialog_support.h"

#include <string>

#include "controls/framework/control_ini.h"
#include "platform/ui/message_box.h"

namespace pad {
namespace {

bool Retry(const std::string& text) {
    // Only Retry gives true; Cancel or closing the box gives false.
    return platform::MessageBox(text, "PAD", platform::MB_RETRYCANCEL) == platform::IDRETRY;
}

std::string StageText(const char* what, int stage) {
    // ("Error while loading", 1) gives "Error while loading stage[1]".
    return std::string(what) + " stage[" + std::to_string(stage) + "]";
}

}  // namespace

ComPtr<IEngineLink> ConnectKeypadEngine(const std::string& serverName) {
    return ConnectEngine(serverName.c_str(), controls::SystemIniPath());
}

bool RetryNoEngine() {
    return Retry("Could not connect to server");
}

bool RetryLoading(int stage) {
    return Retry(StageText("Error while loading", stage));
}

bool RetrySaving(int stage) {
    return Retry(StageText("Error while saving", stage));
}

}  // namespace pad
