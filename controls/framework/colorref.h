// Colours as the controls keep and exchange them: COLORREF values 0x00BBGGRR
// (the low byte is red), as settings, tank records and colour texts hold them.
#pragma once

#include <QColor>
#include <cstdint>

namespace controls {

using COLORREF = uint32_t;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | static_cast<COLORREF>(g) << 8 |
           static_cast<COLORREF>(b) << 16;
}

inline QColor ColorFromRef(COLORREF c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                  static_cast<int>(c >> 16 & 0xFF));
}

inline COLORREF RefFromColor(const QColor& c) {
    return RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
               static_cast<uint8_t>(c.blue()));
}

}  // namespace controls
