/*
 * Holds the model table, which maps each module type name to its family's default address and
 * programming procedure, and turns a type reply into a name the console can show.
 */
#include "tools/faktoro/model_table.h"

#include <cstdio>
#include <cstring>

#include "engineclient/bus_frame.h"
#include "engineclient/request_frame.h"
#include "tools/faktoro/io_procedures.h"
#include "tools/faktoro/keypad_procedures.h"
#include "tools/faktoro/printer_procedures.h"
#include "tools/faktoro/reel_led_procedures.h"

namespace faktoro {
namespace {

// Rows are searched in this order. Models of one family share an address and sometimes a
// procedure, as the four QA models all use ProgramPrinterModule.
constexpr ModelRow kModels[] = {
    {"KVNX310", 0x1000, ProgramDispenseModule},  {"PAD310", 0x3000, ProgramKeypad},
    {"ZPAD310", 0x3000, ProgramKeypadG},         {"QA310", 0x2000, ProgramPrinterModule},
    {"QA311", 0x2000, ProgramPrinterModule},     {"QA410", 0x2000, ProgramPrinterModule},
    {"QA411", 0x2000, ProgramPrinterModule},     {"NUM310", 0x4000, ProgramLedDisplay},
    {"NUM311", 0x4000, ProgramLedPresetDisplay}, {"DIO310", 0x5000, ProgramPlcModule},
    {"DIO410", 0x5000, ProgramPlcTankModule},    {"VTR310", 0x8000, ProgramTankModule},
    {"VTR410", 0x8000, ProgramTankSensorModule},
};

}  // namespace

std::span<const ModelRow> ModelTable() {
    return kModels;
}

const ModelRow* FindModel(std::string_view typeName) {
    // The match is exact and case-sensitive, so "PAD310" does not match the "ZPAD310" row.
    for (const ModelRow& row : kModels)
        if (typeName == row.typeName) return &row;
    return nullptr;
}

std::string TypeNameOfReply(const uint8_t* reply) {
    uint8_t body[kReplyBufferSize] = {};
    const size_t n = ReplyBodyOf(reply, body);
    const char* text = reinterpret_cast<const char*>(body);
    // The name ends at the first zero byte within the body, or at the body's length when the body
    // holds no zero.
    return std::string(text, strnlen(text, n));
}

std::string PrintableName(std::string_view name) {
    std::string out;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b <= 0x7E) {
            out += c;
        } else {
            char escaped[8];
            // For example, a byte 0x07 becomes the four characters \x07; escaped holds those four
            // and the terminating zero.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            out += escaped;
        }
    }
    return out;
}

}  // namespace faktoro
