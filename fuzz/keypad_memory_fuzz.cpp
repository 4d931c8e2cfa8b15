// A keypad's memory on any bytes, as its control's dialogs read it: the fast
// menu's entries and the serial port's filters, prompt texts and flags. What
// is read never runs past its bytes, and what a dialog would write back from
// it reads back the same.
//
// Input: 512 bytes of the fast menu, 224 of the serial area (memory 32-255),
// one flag byte (memory 31); missing bytes are 0.

#include <algorithm>
#include <string>

#include "controls/PAD310/keypad_memory.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    pad::FastMenuImage menu{};
    const auto menuBytes = in.Take(menu.size());
    std::copy(menuBytes.begin(), menuBytes.end(), menu.begin());
    pad::SerialArea area{};
    const auto areaBytes = in.Take(area.size());
    std::copy(areaBytes.begin(), areaBytes.end(), area.begin());
    const uint8_t flags = in.U8();

    const auto items = pad::DecodeFastMenu(menu);
    FUZZ_CHECK(items.size() <= 16, "more than 16 fast menu entries");
    for (const auto& item : items) {
        FUZZ_CHECK(item.code.size() == 8 && pad::IsFastMenuCode(item.code),
                   "a code the list could not save: " + item.code);
        FUZZ_CHECK(item.pin.size() <= 4 && item.info.size() <= 16, "a text past its bytes");
    }
    // Saved again, each entry reads back the same, its information blank-padded.
    const auto back = pad::DecodeFastMenu(pad::EncodeFastMenu(items));
    FUZZ_CHECK(back.size() == items.size(), "a fast menu that saves otherwise");
    for (size_t n = 0; n < back.size(); ++n) {
        std::string info = items[n].info;
        info.resize(16, ' ');
        FUZZ_CHECK(
            back[n].code == items[n].code && back[n].pin == items[n].pin && back[n].info == info,
            "an entry that reads back otherwise: " + items[n].code);
    }

    const auto prompts = pad::DecodeSerialPrompts(area, flags);
    for (size_t i = 0; i < prompts.size(); ++i) {
        const auto& p = prompts[i];
        FUZZ_CHECK(p.text.size() <= 16, "a prompt text past its 16 bytes");
        FUZZ_CHECK(p.filter.size() <= 256 &&
                       p.filter.find_first_not_of("01") == std::string::npos &&
                       (p.filter.empty() || p.filter.back() == '1'),
                   "a filter text that is no filter: " + p.filter);
        FUZZ_CHECK(p.filterEnabled || p.filter.empty(), "a filter shown for no filter");
    }
    const pad::SerialArea written = pad::EncodeSerialArea(prompts);
    FUZZ_CHECK(std::equal(written.begin(), written.begin() + 128, area.begin()),
               "filters that save otherwise than they were read");
    FUZZ_CHECK(pad::DecodeSerialPrompts(written, pad::EncodeSerialFlags(prompts)) == prompts,
               "prompts that read back otherwise");
    FUZZ_CHECK(pad::EncodeSerialFlags(prompts) == flags, "flags that save otherwise");
    return 0;
}
