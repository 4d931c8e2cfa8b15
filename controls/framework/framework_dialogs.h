// How a control library carries the framework's dialogs: their resource ids
// (the dialogs' object names, "id<n>"), texts, sizes and, for the reboot, the
// request. Each library gives its own; the defaults are the common ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace controls {

struct LoginSpec {
    int resourceId = 212;
    std::string text = "Type the password.\nPress [Esc] to enter view mode.";
    // Characters of the stored and of the typed password that are compared
    // (the PLC and tank monitor libraries read both into 32-byte buffers).
    size_t compareChars = 127;
};

struct ChangeAddressSpec {
    int resourceId = 206;
    uint32_t lowest = 0;
    uint32_t highest = 0;
};

struct RebootSpec {
    int resourceId = 209;
    std::string caption = "Reboot module ?";
    int widthUnits = 186;
    int heightUnits = 47;
    // The request the OK button sends (the LED displays use a menu entry).
    uint16_t selector = 0x0802;
    uint8_t command = 0x16;
    uint32_t value = 2;
};

struct FrameworkDialogs {
    LoginSpec login;
    ChangeAddressSpec changeAddress;
    RebootSpec reboot;
};

}  // namespace controls
