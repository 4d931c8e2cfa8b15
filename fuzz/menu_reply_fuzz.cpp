// A module's typed menu reply on any bytes: the value text the controls show,
// the float text of its first 16 bytes taken as a value, and the printf format
// a float reply carries, which is only ever used when it is one floating
// conversion closed inside the reply.
//
// Input: the reply as the engine hands it over (its length is the input's).

#include <algorithm>
#include <cstring>
#include <string>

#include "controls/framework/module_menu.h"
#include "fuzz/fuzz_support.h"

namespace {

// The conversions a format accepted by the check may hold: one of e E f F g G
// after its flags, width and precision, and "%%".
bool OnlyFloatConversions(const std::string& format) {
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0123456789.l", format[j])) ++j;
        if (j == format.size() || !std::strchr("eEfFgG", format[j])) return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto format = controls::MenuFloatFormat(data, size)) {
        FUZZ_CHECK(format->size() < size - 12, "a format that runs past the reply");
        FUZZ_CHECK(OnlyFloatConversions(*format), "an accepted format [" + *format + "]");
    }
    // The value bytes of a reply read as a float and the format after it.
    const std::string floatText = controls::MenuFloatText(data, std::min<size_t>(size, 16));
    FUZZ_CHECK(floatText.size() < 1200, "a float text longer than its buffer");
    if (const auto text = controls::MenuValueText(data, size)) {
        FUZZ_CHECK(size >= controls::kMenuReplyTyped, "a value from a short reply");
        FUZZ_CHECK(text->size() < 1200, "a value text longer than its buffer");
    }
    return 0;
}
