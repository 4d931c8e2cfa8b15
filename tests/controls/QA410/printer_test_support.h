// Shared pieces of the printer-module control tests: the framework's INI
// folder and widget helpers, what a simulated printer module heard, and the
// texts a status field showed one after the other.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "sim/sim_module.h"
#include "tests/controls/framework/framework_test_support.h"

namespace printer_test {

using controls_test::CIniFolder;
using controls_test::Click;
using controls_test::Edit;
using controls_test::ScreenshotFolder;

// The module-time moment the framework's tests fix: 2024-07-01 12:00 UTC,
// daylight saving in force in the zone with it.
constexpr std::time_t kSummer = 1719835200;

// The memory addresses the module was asked to read, in order.
inline std::vector<uint32_t> MemoryReads(const sim::CSimModule& module) {
    std::vector<uint32_t> reads;
    for (const auto& r : module.Requests())
        if (r.selector == SELECTOR_SYSTEM && r.command == 0x0A && r.payload.size() >= 4)
            reads.push_back(platform::ReadLe32(r.payload.data()));
    return reads;
}

// The requests of one selector (a menu code) the module heard, in order.
inline std::vector<sim::HeardRequest> RequestsOf(const sim::CSimModule& module, uint16_t selector) {
    std::vector<sim::HeardRequest> out;
    for (const auto& r : module.Requests())
        if (r.selector == selector) out.push_back(r);
    return out;
}

// A menu entry the module leaves unanswered.
inline void SilenceMenu(sim::CSimModule& module, uint16_t code) {
    sim::SettingValue silent;
    silent.answer = sim::SettingAnswer::Silent;
    module.SetSetting(code, silent);
}

// A menu entry holding a 4-byte value (raw, as the report period is kept).
inline void SetMenuValue(sim::CSimModule& module, uint16_t code, uint32_t value) {
    sim::SettingValue v;
    v.type = 0;
    platform::WriteLe32(v.raw.data(), value);
    module.SetSetting(code, v);
}

// Every text a field shows, in order (repeats of the same text count once).
class CTextHistory : public QObject {
public:
    explicit CTextHistory(QLineEdit* field) {
        QObject::connect(field, &QLineEdit::textChanged, this,
                         [this](const QString& text) { texts.push_back(text.toStdString()); });
    }
    std::vector<std::string> texts;
};

}  // namespace printer_test
