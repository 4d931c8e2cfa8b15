// The four printer-module models: prompts, report and receipt templates, tank
// records, the users, jobs and transactions cleared, the clock shown and a
// test print.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tools/faktoro/tool_context.h"

namespace faktoro {

// At most this many bytes of a template are converted.
constexpr size_t kTemplateMaxLength = 1023;

// CR LF becomes LF (a CR alone stays); Ä Å Ö ä å ö (Latin-1) become their
// code page 437 bytes; every other byte stays. In place.
void ConvertToPrinterCodePage(std::string& text);
// "@" and two hexadecimal digits become 0xFF and the byte they give; every
// other byte stays. In place.
void ExpandFieldEscapes(std::string& text);

struct TemplateSlot {
    uint32_t address;
    const char* label;
    std::string_view text;  // as held in the source, before the conversions
};
// The thirteen template slots in the order they are written.
std::span<const TemplateSlot> TemplateSlots();
// A slot's bytes as written: converted, then its terminating zero.
std::string TemplateBytes(const TemplateSlot& slot);

// Tank t (1 to 8): four packed BCD volumes and "Fluid t".
std::array<uint8_t, 32> TankRecord(int tank);

// The module time (local wall-clock seconds since 1970) as shown: no time zone applied.
std::string FormatModuleTime(uint32_t moduleTime);

void ProgramPrinterModule(ToolContext& tool, std::string_view model, uint16_t address);

}  // namespace faktoro
