#include "controls/leddisplay/led_texts.h"

#include <cstdio>
#include <cstring>

namespace led {
namespace {

constexpr char kBlank = ' ';

// The modules' own comparisons are made on a byte's "%X" text.
std::string Hex(uint8_t x) {
    char text[4];
    std::snprintf(text, sizeof text, "%X", x);
    return text;
}

bool IsDigitValue(uint8_t x) {
    return x <= 9;
}

bool IsDigitChar(char c) {
    return c >= '0' && c <= '9';
}

char Add(uint8_t x, char base) {
    return static_cast<char>(x + base);
}

// The character rules of the display's lines: leading places stay blank
// until the first digit that is not 0; later places show their digit once a
// digit stands before them, else the fill.
char Lead(uint8_t x) {
    return x >= 1 && x <= 9 ? Add(x, '0') : kBlank;
}

char Next(uint8_t x, char before, char fill) {
    if (x >= 1 && x <= 9) return Add(x, '0');
    return IsDigitChar(before) ? Add(x, '0') : fill;
}

char Digit(uint8_t x, char fill) {
    return IsDigitValue(x) ? Add(x, '0') : fill;
}

char Small(uint8_t x) {
    return x < 10 ? Add(x, '0') : kBlank;
}

// Places 2, 3, ... of a line after its first character, each with its fill.
std::string Continue(char first, const StatusBytes& b, size_t from,
                     std::initializer_list<char> fills) {
    std::string line(1, first);
    size_t at = from;
    for (char fill : fills) line += Next(b[at++], line.back(), fill);
    return line;
}

LedTexts Mode0(const StatusBytes& b) {
    LedTexts t;
    t.main = Continue(Lead(b[0]), b, 1, {kBlank, '0'});
    t.main += '.';
    t.main += Digit(b[3], '0');
    t.main += Digit(b[4], '0');
    t.second = {Small(b[5]), Small(b[6]), Small(b[7])};
    return t;
}

LedTexts Clock(const StatusBytes& b) {
    LedTexts t;
    t.main = {kBlank, Digit(b[5], '0'), Digit(b[6], '0'), ':', Digit(b[7], '0'), Digit(b[8], '0')};
    t.second = "   ";
    return t;
}

// The volume of mode 1 with two decimals: b4 to b8.
std::string Volume2(const StatusBytes& b) {
    std::string line = Continue(Lead(b[4]), b, 5, {kBlank, '0'});
    line += '.';
    line += Digit(b[7], '0');
    line += Digit(b[8], '0');
    return line;
}

// The volume with one decimal: b4 to b8.
std::string Volume1(const StatusBytes& b) {
    std::string line = Continue(Lead(b[4]), b, 5, {kBlank, kBlank, '0'});
    line += '.';
    line += Digit(b[8], kBlank);
    return line;
}

bool IsModeDefined(const StatusBytes& b) {
    return b[15] == 0 || b[15] == 1;
}

}  // namespace

StatusBytes LedStatusBytes(const platform::ModuleStatusWords& words) {
    StatusBytes b{};
    for (size_t k = 0; k < 4; ++k)
        for (size_t i = 0; i < 4; ++i)
            b[4 * k + i] = static_cast<uint8_t>(words.word[k] >> (8 * i));
    return b;
}

LedTexts DecodeNum310(const StatusBytes& b) {
    if (!IsModeDefined(b)) return {};
    if (b[15] == 0) return Mode0(b);
    if (Hex(b[11]) == "F0") return Clock(b);
    LedTexts t;
    if (Hex(b[9]) == "16") {
        t.main = Volume1(b);
        t.second = {'F', Small(b[10]), Small(b[11])};
        return t;
    }
    t.main = Volume2(b);
    t.second = {Small(b[9]), Small(b[10]), Small(b[11])};
    t.bullet = true;
    return t;
}

LedTexts DecodeQdsp310(const StatusBytes& b) {
    if (!IsModeDefined(b)) return {};
    if (b[15] == 0) return Mode0(b);
    if (Hex(b[11]) == "20") return Clock(b);
    const std::string code = Hex(b[9]);
    const bool fLine = code == "46";
    const bool letterLine = code == "53" || code == "41";
    LedTexts t;
    if (fLine && b[13] == 0) {
        t.main = Continue(Lead(b[4]), b, 5, {kBlank, kBlank, '0'});
        t.main += Digit(b[8], kBlank);
        t.main += kBlank;
    } else if (fLine && b[13] == 8) {
        t.main = Volume1(b);
    } else if (letterLine) {
        // The line's letter (or a digit) leads as the module sent it.
        const char first = b[4] >= 1 && b[4] <= 9 ? Add(b[4], '0') : static_cast<char>(b[4]);
        t.main = Continue(first, b, 5, {kBlank, kBlank, kBlank});
        t.main += Digit(b[8], kBlank);
        t.main += kBlank;
    } else {
        t.main = Volume2(b);
    }
    // Compared as texts: the "5" of byte 5 sorts after "30".
    if (std::strcmp(code.c_str(), "30") > 0) {
        auto raw = [](uint8_t x) { return x < 10 ? Add(x, '0') : static_cast<char>(x); };
        t.second = {static_cast<char>(b[9]), raw(b[10]), raw(b[11])};
    } else {
        t.second = {Small(b[9]), Small(b[10]), Small(b[11])};
    }
    t.bullet = fLine || letterLine ? Hex(b[14]) == "1" : true;
    return t;
}

}  // namespace led
