/*
 * Reads the tank type code and builds the help box's text, with one line per code followed by its
 * language text.
 */
#include "manager/stock/tank_type.h"

#include "manager/shell/language_texts.h"

namespace manager {

bool IsMarkedTankType(std::string_view tankType) {
    return tankType.size() >= 3 && tankType[2] == '1';
}

std::string TankTypeHelpText(const CManagerContext& context) {
    static constexpr std::pair<const char*, int16_t> kLines[] = {
        {"000", 6331}, {"010", 6332}, {"001", 6333}, {"011", 6334}, {nullptr, 0},
        {"100", 6335}, {"110", 6336}, {"101", 6337}, {"111", 6338}};
    std::string text;
    // The null entry adds only CR LF, which gives an empty line between the two groups of four
    // codes.
    for (const auto& [code, id] : kLines) {
        if (code) text += std::string("  ") + code + " = " + GetLanguageText(context, id);
        text += "\r\n";
    }
    return text;
}

}  // namespace manager
