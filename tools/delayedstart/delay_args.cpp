/*
 * Turns latergo's command-line text into a wait: ParseSeconds reads the number the way the C
 * library's unsigned conversion does, and DelayMs scales it to milliseconds with 32-bit wrap.
 */
#include "tools/delayedstart/delay_args.h"

namespace latergo {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is above any base, so a character that is not a digit ends the loop.
    return 99;
}

}  // namespace

uint32_t ParseSeconds(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    unsigned base = 10;
    // A "0x" not followed by a hex digit is read in octal as just the 0, stopping at the 'x'.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; DigitValue(*p) < static_cast<int>(base); ++p) {
        magnitude = magnitude * base + static_cast<unsigned>(DigitValue(*p));
        if (magnitude > UINT32_MAX) {
            overflow = true;
            magnitude = UINT32_MAX;  // keeps the product in range while the digits run on
        }
    }
    if (overflow) return UINT32_MAX;
    uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - value) : value;
}

uint32_t DelayMs(uint32_t seconds) {
    return static_cast<uint32_t>(seconds * 1000u);
}

}  // namespace latergo
