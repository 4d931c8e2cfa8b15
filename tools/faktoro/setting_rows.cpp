/*
 * Works out, for one SettingRow and port, the 32-bit value written by its kind, the text of a Text
 * row, and the label as printed.
 */
#include "tools/faktoro/setting_rows.h"

#include <bit>
#include <cstdio>

#include "engineclient/bcd_volume.h"

namespace faktoro {

uint32_t RowValue(const SettingRow& row, int port) {
    switch (row.kind) {
        case ValueKind::Number:
            return static_cast<uint32_t>(row.value);
        case ValueKind::Float:
            // 328.0 narrows to a float with the bits 0x43A40000.
            return std::bit_cast<uint32_t>(static_cast<float>(row.value));
        case ValueKind::Bcd:
            return DoubleToBcdVolume(row.value);
        case ValueKind::Port:
            return static_cast<uint32_t>(port);
        // A Text row carries no 32-bit value. SettingRowLine sends it through TextSettingLine
        // instead.
        case ValueKind::Text:
            break;
    }
    return 0;
}

std::string RowText(const SettingRow& row, int port) {
    // The buffer starts empty, so a row without text gives "", and formatted text is cut at 31
    // characters.
    char text[32] = "";
    if (row.text) std::snprintf(text, sizeof text, row.text, port);
    return text;
}

std::string RowLabel(const SettingRow& row, int port) {
    char label[96];
    // A Text row's label takes its formatted text through %s; other rows take the port through %i.
    // Either label is cut at 95 characters.
    if (row.kind == ValueKind::Text)
        std::snprintf(label, sizeof label, row.label, RowText(row, port).c_str());
    else
        std::snprintf(label, sizeof label, row.label, port);
    return label;
}

}  // namespace faktoro
