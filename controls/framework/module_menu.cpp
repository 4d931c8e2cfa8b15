/*
 * Reads and writes module menu entries over the bus and turns their replies into text. Each call
 * goes through MenuLink, which uses the caller's engine link or connects to this PC for the length
 * of the call. A reply needs a matching code and a known length before its value bytes are copied
 * or formatted. A float is printed with a format the module supplies only after MenuFloatFormatIn
 * has accepted it as one bounded floating conversion. ReadOptionalMenuValue tries once more when
 * the module did not answer, and turns other errors into nothing.
 */
#include "controls/framework/module_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/framework/control_ini.h"
#include "engineclient/bcd_volume.h"
#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "platform/bytes/little_endian.h"
#include "support/msg_error.h"

namespace controls {
namespace {

constexpr size_t kCodeOffset = 5;  // bytes 5-6, low byte first
constexpr size_t kTypeOffset = 7;  // low six bits
constexpr size_t kFormatOffset = 12;
constexpr int kMaxFieldWidth = 999;

// The caller's link, or one to this PC held for the call.
class MenuLink {
public:
    explicit MenuLink(IEngineLink* engine) : engine_(engine) {
        if (!engine_) {
            own_ = ConnectEngine(nullptr, SystemIniPath());
            engine_ = own_.Get();
        }
        // Either the given link or the fresh connection may be null; either way the call fails
        // before any bus traffic.
        if (!engine_) throw support::MsgError("No engine");
    }
    IEngineLink* Get() const { return engine_; }

private:
    IEngineLink* engine_;
    ComPtr<IEngineLink> own_;
};

void CheckResult(int result) {
    if (result == MODULE_OK) return;
    // MODULE_FAILED becomes its own exception type, which ReadOptionalMenuValue retries; any other
    // code is reported as unknown.
    if (result == MODULE_FAILED) throw NoModuleResponse();
    throw support::MsgError("Unknown returncode");
}

uint16_t ReplyCode(const uint8_t* reply) {
    return static_cast<uint16_t>(reply[kCodeOffset] | reply[kCodeOffset + 1] << 8);
}

// Where the value bytes of an accepted raw reply start, and how many there are.
std::pair<size_t, size_t> ValueBytes(const uint8_t* reply, uint16_t code) {
    if (ReplyCode(reply) != code) throw NoSuchMenuEntry("Menu error");
    if (reply[BusFrame::kLength] == kMenuReplyShort) return {3, kMenuReplyShort - 4};
    if (reply[BusFrame::kLength] == kMenuReplyTyped) return {8, kMenuReplyTyped - 9};
    throw NoSuchMenuEntry("Unknown packet size");
}

void CopyValue(const uint8_t* reply, uint16_t code, void* buffer, unsigned count) {
    const auto [start, available] = ValueBytes(reply, code);
    auto* out = static_cast<uint8_t*>(buffer);
    const size_t n = std::min<size_t>(count, available);
    std::memcpy(out, reply + start, n);
    // The buffer is filled to count whatever the reply held. For example, count 10 with 6 bytes
    // available copies 6 and zeroes 4.
    std::memset(out + n, 0, count - n);
}

// One conversion: flags, width, precision, an optional 'l', and e E f F g G.
bool IsFloatConversion(const char*& p) {
    while (std::strchr("-+ #0", *p) && *p) ++p;
    auto number = [&p] {
        int value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p++ - '0');
            // A width or precision above 999 is refused, which keeps the printed text inside the
            // 1200-byte buffer.
            if (value > kMaxFieldWidth) return false;
        }
        return true;
    };
    if (!number()) return false;
    if (*p == '.') {
        ++p;
        if (!number()) return false;
    }
    if (*p == 'l') ++p;
    // Only a floating conversion is allowed, so the double passed to snprintf matches the format.
    if (!*p || !std::strchr("eEfFgG", *p)) return false;
    ++p;
    return true;
}

std::string FormatMenuFloat(double value, const std::string& format) {
    char text[1200];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // Checked by MenuFloatFormatIn: one floating conversion, bounded width and precision.
    std::snprintf(text, sizeof text, format.c_str(), value);
#pragma GCC diagnostic pop
    return text;
}

}  // namespace

std::optional<std::string> MenuFloatFormatIn(const uint8_t* formatText, size_t room) {
    if (room == 0) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(formatText);
    const size_t length = strnlen(text, room);
    // A format that fills the whole room with no NUL is refused rather than read past its end.
    if (length == room) return std::nullopt;  // no NUL inside
    int conversions = 0;
    for (const char* p = text; *p;) {
        if (*p != '%') {
            ++p;
        } else if (p[1] == '%') {
            p += 2;
        } else {
            ++p;
            // A second conversion would read an argument that is not passed, so more than one is
            // refused.
            if (!IsFloatConversion(p) || ++conversions > 1) return std::nullopt;
        }
    }
    // A format with no conversion at all is refused too.
    if (conversions != 1) return std::nullopt;
    return std::string(text, length);
}

std::optional<std::string> MenuFloatFormat(const uint8_t* reply, size_t replyLength) {
    if (replyLength <= kFormatOffset) return std::nullopt;
    return MenuFloatFormatIn(reply + kFormatOffset, replyLength - kFormatOffset);
}

std::string MenuFloatText(const uint8_t* value, size_t count) {
    float f = 0.0f;
    // With fewer than four bytes the value stays 0.
    if (count >= sizeof f) std::memcpy(&f, value, sizeof f);
    // A format may follow the float's bytes; without a valid one, "%g" is used.
    const auto format =
        count > sizeof f ? MenuFloatFormatIn(value + sizeof f, count - sizeof f) : std::nullopt;
    return FormatMenuFloat(static_cast<double>(f), format.value_or("%g"));
}

std::optional<std::string> MenuValueText(const uint8_t* reply, size_t replyLength) {
    if (replyLength < kMenuReplyTyped) return std::nullopt;
    const uint8_t* v = reply + 8;
    char text[1200];
    switch (reply[kTypeOffset] & 0x3F) {
        case MENU_TYPE_BYTE:
            std::snprintf(text, sizeof text, "%d", v[0]);
            break;
        case MENU_TYPE_WORD:
            std::snprintf(text, sizeof text, "%d", platform::ReadLe16(v));
            break;
        case MENU_TYPE_HEX_WORD:
            // Four upper-case hex digits; for example, 0x1A gives "001A".
            std::snprintf(text, sizeof text, "%4.4X", static_cast<unsigned>(platform::ReadLe16(v)));
            break;
        case MENU_TYPE_FLOAT: {
            const auto format = MenuFloatFormat(reply, replyLength);
            if (!format) return std::nullopt;
            float value;
            std::memcpy(&value, v, sizeof value);
            return FormatMenuFloat(static_cast<double>(value), *format);
        }
        case MENU_TYPE_BCD: {
            const uint32_t word = platform::ReadLe32(v);
            std::snprintf(text, sizeof text, "%.2f", BcdToDouble(word));
            break;
        }
        default:
            return std::nullopt;
    }
    return std::string(text);
}

void ReadMenuData(IEngineLink* engine, uint32_t address, uint16_t code, void* buffer,
                  unsigned count) {
    MenuLink link(engine);
    uint8_t reply[kReplyBufferSize] = {};
    CheckResult(SendBusCommand(link.Get(), static_cast<uint16_t>(address), code, CMD_READ_SETTING,
                               0, reply));
    CopyValue(reply, code, buffer, count);
}

void WriteMenuData(IEngineLink* engine, uint32_t address, uint16_t code, void* buffer,
                   unsigned count) {
    MenuLink link(engine);
    uint8_t data[kMemoryBlockSize] = {};
    std::memcpy(data, buffer, std::min<size_t>(count, sizeof data));
    uint8_t reply[kReplyBufferSize] = {};
    CheckResult(SendBusCommand24(link.Get(), static_cast<uint16_t>(address), code,
                                 CMD_WRITE_SETTING, data, reply));
    CopyValue(reply, code, buffer, count);
}

int ReadMenuValue(IEngineLink* engine, uint32_t address, uint16_t code, std::string* text,
                  int* type) {
    MenuLink link(engine);
    uint8_t reply[kReplyBufferSize] = {};
    CheckResult(SendBusCommand(link.Get(), static_cast<uint16_t>(address), code, CMD_READ_SETTING,
                               0, reply));
    // Only a typed reply carries a value type, so a short reply is refused here, although
    // ValueBytes would accept it.
    if (reply[BusFrame::kLength] != kMenuReplyTyped) throw NoSuchMenuEntry("Unknown packet size");
    if (ReplyCode(reply) != code) throw NoSuchMenuEntry("Menu error");
    const int valueType = reply[kTypeOffset] & 0x3F;
    auto value = MenuValueText(reply, kMenuReplyTyped);
    if (!value) {
        char message[96];
        std::snprintf(message, sizeof message, "fcode[%4.4X%4.4X] t[Unknown return type] type[%d]",
                      address, code, valueType);
        throw support::MsgError(message);
    }
    if (text) *text = *value;
    if (type) *type = valueType;
    return 0;
}

std::optional<std::string> ReadOptionalMenuValue(IEngineLink* engine, uint32_t address,
                                                 uint16_t code, int* type) {
    // A second attempt follows only NoModuleResponse; any other MsgError gives nothing at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            std::string text;
            ReadMenuValue(engine, address, code, &text, type);
            return text;
        } catch (const NoModuleResponse&) {
            // Lost on the line, or a module that does not answer it: once more.
        } catch (const support::MsgError&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace controls
