// A reel host's keypad reply on any bytes: the screen the PC keypad takes
// from it and what its two lines show, including the reel summary cut from
// fixed character positions of lines that may be short.
//
// Input: the reply as the engine hands it over (its length is the input's).

#include <string>

#include "controls/HOSE310/pc_keypad_screen.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto screen = hose::ParseKeypadReply(data, size);
    if (!screen) return 0;
    FUZZ_CHECK(size == hose::kKeypadReplyLength, "a screen from a reply of another length");
    FUZZ_CHECK(screen->mode < 0x80, "a mode with its high bit");
    FUZZ_CHECK(screen->line1.size() <= 16 && screen->line2.size() <= 16,
               "a line over 16 characters");
    const auto shown = hose::DisplayOf(screen->line1, screen->line2);
    FUZZ_CHECK(shown.bottom.has_value(), "no bottom line");
    FUZZ_CHECK(shown.bottom->size() < 128, "a bottom line longer than the summary's");
    return 0;
}
