// The engine's properties text (modules' own key=value pairs) as the PLC I/O
// and tank monitor controls search it: a value is taken only where the text
// holds ";<address>/P<n>/<key>=", and the read never leaves the text.
//
// Input: two bytes choosing the address (0x5000 + the first) and the port
// (9 to 12 by the second), then the text.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "controls/plcbase/plc_properties.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint32_t address = 0x5000u + in.U8();
    const int port = 9 + static_cast<int>(in.U8() % 4);
    const std::vector<uint8_t> rest = in.Rest();
    const std::string text(rest.begin(), rest.end());
    for (const char* key : {"rv", "sv", "v", "p"}) {
        char search[32];
        std::snprintf(search, sizeof search, ";%4.4X/P%c/%s=", address,
                      static_cast<char>(port + 40), key);
        const auto value = controls::PropertyValue(text, address, port, key);
        FUZZ_CHECK(value.has_value() == (text.find(search) != std::string::npos),
                   std::string("a value taken or missed for ") + search);
    }
    controls::AnalogueValues values;
    controls::ApplyProperties(text, address, port, values);
    return 0;
}
