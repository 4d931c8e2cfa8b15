#include "controls/plcbase/plc_properties.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace controls {

std::optional<double> PropertyValue(std::string_view text, uint32_t address, int port,
                                    std::string_view key) {
    char head[32];
    std::snprintf(head, sizeof head, ";%4.4X/P%c/", address, static_cast<char>(port + 40));
    const std::string search = head + std::string(key) + "=";
    const size_t at = text.find(search);
    if (at == std::string_view::npos) return std::nullopt;
    // The value runs to the next pair; strtod stops at its ';' anyway, but
    // the text it reads must end inside the view.
    const std::string_view rest = text.substr(at + search.size());
    const std::string value(rest.substr(0, rest.find(';')));
    return std::strtod(value.c_str(), nullptr);
}

void ApplyProperties(std::string_view text, uint32_t address, int port, AnalogueValues& values) {
    if (auto v = PropertyValue(text, address, port, "rv")) values.rv = *v;
    if (auto v = PropertyValue(text, address, port, "sv")) values.sv = *v;
    if (auto v = PropertyValue(text, address, port, "v")) values.v = *v;
    if (auto v = PropertyValue(text, address, port, "p")) values.p = *v;
}

}  // namespace controls
