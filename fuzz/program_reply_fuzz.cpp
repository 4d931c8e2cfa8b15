// A module's program load reply on any bytes, and the program text's way
// through the edit: the text never runs past the reply or holds a NUL, and a
// text whose line ends are all CR LF comes back from the edit byte for byte.
//
// Input: the reply as the engine hands it over (a 256-byte buffer whose byte
// 2 is the reply's length; the input fills it from the front).

#include <algorithm>
#include <cstring>
#include <string>

#include "controls/framework/module_program.h"
#include "fuzz/fuzz_support.h"

namespace {

bool LineEndsAreCrLf(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') return false;
        if (text[i] == '\r') {
            if (i + 1 == text.size() || text[i + 1] != '\n') return false;
            ++i;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t reply[256] = {};
    std::memcpy(reply, data, std::min(size, sizeof reply));
    const std::string text = controls::ProgramTextOfReply(reply);
    FUZZ_CHECK(text.size() <= 251, "a program longer than any reply holds");
    FUZZ_CHECK(text.find('\0') == std::string::npos, "a NUL inside the program");
    if (LineEndsAreCrLf(text))
        FUZZ_CHECK(controls::ProgramModuleText(controls::ProgramEditText(text)) == text,
                   "the edit changed the program [" + text + "]");
    return 0;
}
