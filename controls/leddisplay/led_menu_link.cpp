/*
 * Wraps the engine bus calls for the LED dialogs. A read sends CMD_READ_SETTING and takes a
 * little-endian 32-bit value from the reply body. A write sends CMD_WRITE_SETTING with the value.
 * Both count only MODULE_OK as an answer.
 */
#include "controls/leddisplay/led_menu_link.h"

#include "controls/framework/control_ini.h"
#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "engineclient/request_frame.h"
#include "platform/bytes/little_endian.h"
#include "platform/ui/message_box.h"

namespace led {
namespace {

bool Retry(const char* text) {
    // True only when the user picks Retry; Cancel and any other result give false.
    return platform::MessageBox(text, "Error", platform::MB_RETRYCANCEL) == platform::IDRETRY;
}

}  // namespace

ComPtr<IEngineLink> ConnectLedEngine(const std::string& serverName) {
    return ConnectEngine(serverName.c_str(), controls::SystemIniPath());
}

std::optional<uint32_t> ReadLedEntry(IEngineLink* link, int32_t address, uint16_t code) {
    uint8_t reply[kReplyBufferSize] = {};
    // The address is narrowed to 16 bits for the bus: 0x12345 is sent as 0x2345.
    if (SendBusCommand(link, static_cast<uint16_t>(address), code, CMD_READ_SETTING, 0, reply) !=
        MODULE_OK)
        return std::nullopt;
    uint8_t body[kReplyBufferSize] = {};
    // The body buffer is zeroed first, so a reply with fewer than four value bytes reads as its
    // bytes followed by zeros.
    ReplyBodyOf(reply, body);  // a short body leaves zeros
    return platform::ReadLe32(body);
}

bool WriteLedEntry(IEngineLink* link, int32_t address, uint16_t code, uint32_t value) {
    uint8_t reply[kReplyBufferSize] = {};
    return SendBusCommand(link, static_cast<uint16_t>(address), code, CMD_WRITE_SETTING, value,
                          reply) == MODULE_OK;
}

bool RetryNoEngine() {
    return Retry("Could not connect to server");
}

bool RetryNoResponse() {
    return Retry("No unit response");
}

}  // namespace led
