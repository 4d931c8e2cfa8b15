#include "controls/QA410/template_text.h"

#include <array>
#include <cstdio>
#include <utility>

#include "platform/text/ascii.h"

namespace qa {
namespace {

constexpr uint8_t kFieldCode = 0xFF;

// The letters of the text form (Windows-1252) and the module's codes for them.
constexpr std::array<std::pair<uint8_t, uint8_t>, 12> kLetters{{
    {0xC4, 0x8E},  // Ä
    {0xC5, 0x8F},  // Å
    {0xC6, 0x92},  // Æ
    {0xD6, 0x99},  // Ö
    {0xD8, 0x9D},  // Ø
    {0xDC, 0x9A},  // Ü
    {0xE4, 0x84},  // ä
    {0xE5, 0x86},  // å
    {0xE6, 0x91},  // æ
    {0xF6, 0x94},  // ö
    {0xF8, 0x9B},  // ø
    {0xFC, 0x81},  // ü
}};

uint8_t ToModuleLetter(uint8_t c) {
    for (const auto& [text, module] : kLetters)
        if (c == text) return module;
    return c;
}

uint8_t ToTextLetter(uint8_t c) {
    for (const auto& [text, module] : kLetters)
        if (c == module) return text;
    return c;
}

}  // namespace

std::vector<uint8_t> TextToModule(std::string_view text, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    for (size_t i = 0; i < text.size() && out.size() < size;) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back('\n');
            i += 2;
        } else if (c == '@') {
            // Up to two characters follow; the digits at their start make the code.
            const std::string_view digits = text.substr(i + 1, 2);
            int value = 0;
            for (char d : digits) {
                const int v = platform::HexDigitValue(d);
                if (v < 0) break;
                value = value * 16 + v;
            }
            out.push_back(kFieldCode);
            if (out.size() < size) out.push_back(static_cast<uint8_t>(value));
            i += 1 + digits.size();
        } else {
            out.push_back(ToModuleLetter(c));
            ++i;
        }
    }
    if (out.size() == size && size > 0) out.back() = 0;
    out.resize(size, 0);
    return out;
}

std::string ModuleToText(const uint8_t* bytes, size_t size, FieldCodes codes) {
    std::string text;
    for (size_t i = 0; i < size && bytes[i] != 0; ++i) {
        const uint8_t c = bytes[i];
        if (c == '\n') {
            text += "\r\n";
        } else if (c == kFieldCode) {
            if (i + 1 >= size) break;  // no code byte inside the template
            const uint8_t code = bytes[i + 1];
            if (codes == FieldCodes::Receipt && (code == 0x00 || code == kFieldCode))
                continue;  // only the 0xFF goes
            char field[4];
            std::snprintf(field, sizeof field, "@%.2X", code);
            text += field;
            ++i;
        } else {
            text += static_cast<char>(ToTextLetter(c));
        }
    }
    return text;
}

}  // namespace qa
