// Status frames as modules send them to 0xDF01 and 0xDF02, binary and text,
// into the engine's module table, and the status words derived from the
// key=value pairs of text-status modules. Every table view stays what its
// readers expect, however the frames went.
//
// Input: a sequence of frames, each a length byte (the frame's byte 2) and
// the frame's bytes, with a byte before each that moves the clock.

#include <array>
#include <string>
#include <vector>

#include "engine/server/module_status_engine.h"
#include "engine/server/module_table.h"
#include "engine/server/text_status_words.h"
#include "engineclient/bus_frame.h"
#include "fuzz/fuzz_support.h"
#include "platform/log/log_hook.h"
#include "platform/time/clock.h"

namespace {

using engine::CModuleTable;

void CheckPairs(const std::string& text) {
    for (const auto& [key, value] : engine::ParsePropertyText(text)) {
        FUZZ_CHECK(key.find(';') == std::string::npos, "a key holds a ';'");
        FUZZ_CHECK(value.find(';') == std::string::npos, "a value holds a ';'");
    }
}

void CheckTable(CModuleTable& table, const std::string& query) {
    // Every module is reached by walking the addresses up, in ascending order; the list
    // gives the same modules (its addresses are 16 bits: a text-status module may have
    // sent a longer "a", which the table keeps as it is).
    std::vector<uint32_t> walked;
    for (uint32_t address = table.EnumModules(0, nullptr); address != 0;
         address = table.EnumModules(address, nullptr)) {
        FUZZ_CHECK(walked.empty() || walked.back() < address, "the walk is not in address order");
        FUZZ_CHECK(walked.size() < table.GetModuleCount(), "the walk does not end");
        walked.push_back(address);
        (void)table.GetStatusWords(address);
    }
    std::array<engine::ModuleListItem, engine::kMaxListedModules> items{};
    const size_t listed = table.ListModules(items);
    FUZZ_CHECK(listed == std::min(walked.size(), items.size()),
               "the list and the walk differ in length");
    for (size_t i = 0; i < listed; ++i)
        FUZZ_CHECK(items[i].address == static_cast<uint16_t>(walked[i]),
                   "the list and the walk differ");

    // However many keys and addresses the frames brought, the table stays bounded.
    size_t textModules = 0;
    table.ForEach([&](const engine::CModuleRecord& record) {
        size_t ownKeys = 0;
        for (const auto& [key, value] : record.Properties())
            ownKeys += engine::IsEngineKey(key) ? 0 : 1;
        FUZZ_CHECK(ownKeys <= engine::kMaxModuleKeys, "a module holds more keys than its bound");
        textModules += record.Kind() == engine::ModuleKind::Text ? 1 : 0;
    });
    FUZZ_CHECK(textModules <= engine::kMaxTextModules, "more text-status modules than the bound");

    // "*" is a run of ";<a>/<key>=<value>" items.
    const std::optional<std::string> all = table.GetProperties("*");
    FUZZ_CHECK(all.has_value(), "\"*\" gave nothing");
    FUZZ_CHECK(all->empty() || (*all)[0] == ';', "\"*\" does not start with ';'");
    (void)table.GetProperties(query);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::SetLogHook(nullptr);
    platform::ScopedClockOverride clock(1000);
    fuzz::Input in(data, size);
    CModuleTable table;
    std::string query;
    {
        engine::CModuleStatusEngine status(table);
        query = in.Text(32);
        while (!in.Empty()) {
            clock.AdvanceMs(int64_t{in.U8()} * 1000);
            uint8_t frame[kReplyBufferSize] = {};
            const uint8_t length = in.U8();
            const std::vector<uint8_t> bytes = in.Take(length);
            std::copy(bytes.begin(), bytes.end(), frame);
            frame[BusFrame::kLength] = length;  // the port delivers a frame of its own length
            uint8_t reply[kReplyBufferSize] = {};
            reply[2] = 0x55;
            status.OnStatusFrame(frame, reply);
            FUZZ_CHECK(reply[2] == 0, "the status engine replied");

            if (length >= 4 && frame[BusFrame::kKind] == ';') {
                // The text as the engine reads it: up to the checksum or the first NUL.
                std::string text(reinterpret_cast<const char*>(frame + BusFrame::kKind),
                                 length - 4u);
                text = text.substr(0, text.find('\0'));
                CheckPairs(text);
                (void)engine::DeriveTextStatusWords(engine::ParsePropertyText(text));
            }
        }
        (void)status.AgeModules();
        CheckTable(table, query);
    }
    return 0;
}
