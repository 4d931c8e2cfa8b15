// A PIN never reaches a log in clear: one '*' for each of its characters.
#pragma once

#include <string>
#include <string_view>

namespace hubro {

inline std::string MaskPin(std::string_view pin) {
    return std::string(pin.size(), '*');
}

}  // namespace hubro
