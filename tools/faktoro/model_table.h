// The models the tool programs, their families' default addresses and
// procedures, and the type name a module in reset answers with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/faktoro/tool_context.h"

namespace faktoro {

// A model's procedure: the model's type name and the module's new address.
using ModelProcedure = void (*)(ToolContext& tool, std::string_view model, uint16_t address);

struct ModelRow {
    const char* typeName;
    uint16_t defaultAddress;
    ModelProcedure procedure;
};

// The thirteen rows in the order they are matched.
std::span<const ModelRow> ModelTable();
// The first row whose type name equals the name exactly, or null.
const ModelRow* FindModel(std::string_view typeName);

// The type name in a reply to CMD_READ_TYPE (reply[2] its length): the body
// of the reply (the 16 bytes from 8 of a 57-byte reply, else those between the
// length byte and the checksum) up to its first zero byte; "" under 4 bytes.
std::string TypeNameOfReply(const uint8_t* reply);

// A name from the bus as the console may show it: bytes outside 0x20-0x7E as \xNN.
std::string PrintableName(std::string_view name);

}  // namespace faktoro
