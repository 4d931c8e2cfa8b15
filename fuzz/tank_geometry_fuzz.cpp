// Tank geometry files ("*.tnk") on any bytes: a table is taken only with 1000
// lines, none holding a character above '9', and then holds a float for every
// line; anything else is refused before a byte could reach a module.
//
// Input: the file's bytes.

#include <cstring>
#include <sstream>
#include <string>

#include "controls/plcdialogs/tank_geometry.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    const controls::TankGeometry g = controls::ReadTankGeometry(in);
    size_t lines = 0;
    bool letters = false;
    for (size_t at = 0; at < text.size() && lines < controls::kGeometryValues;) {
        const size_t end = std::min(text.find('\n', at), text.size());
        for (size_t i = at; i < end; ++i)
            if (static_cast<unsigned char>(text[i]) > '9' && !(i + 1 == end && text[i] == '\r'))
                letters = true;
        ++lines;
        if (letters) break;
        at = end + 1;
    }
    if (g.status == controls::TankGeometry::Status::Ok) {
        FUZZ_CHECK(lines == controls::kGeometryValues && !letters, "a table taken from a bad file");
    } else {
        FUZZ_CHECK(lines < controls::kGeometryValues || letters, "a good file refused");
    }
    return 0;
}
