// The engine's properties text (modules' own key=value pairs) as the PLC I/O
// and tank monitor controls search it: a value is taken only where the text
// holds ";<address>/P<n>/<key>=", and the read never leaves the text. The
// values then go where the controls put them: the bar's zones (with a
// maximum from the text as well) and the tank's level, which stay defined
// and on the bar whatever the numbers.
//
// Input: two bytes choosing the address (0x5000 + the first) and the port
// (9 to 12 by the second), then the text.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "controls/DIO310/dio310_pictures.h"
#include "controls/VTR310/vtr310_pictures.h"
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
    for (const double maximum : {values.v, 5000.0, values.p})
        for (const bool reversed : {false, true})
            for (const bool interval : {false, true}) {
                const auto zones =
                    controls::ZonesFor(maximum, values.rv, values.sv, reversed, interval);
                if (!zones) {
                    FUZZ_CHECK(!(maximum > 0), "no zones for a maximum above 0");
                    continue;
                }
                for (const controls::Zone& z : *zones)
                    FUZZ_CHECK((z.top == 0 && z.bottom == 0) ||
                                   (z.top >= 6 && z.top <= 106 && z.bottom >= 6 && z.bottom <= 106),
                               "a zone off the bar");
            }
    const controls::TankLayout layout = controls::TankLayoutFor(values.p);
    FUZZ_CHECK(layout.labelY == 28 || layout.labelY == 98, "the tank's label moved");
    FUZZ_CHECK(layout.percentY - layout.levelY == 14, "the percent apart from its level");
    return 0;
}
