/*
 * Reads a reel point's settings from its module in stages that Poll spreads over fixed cycles of
 * each 60-cycle round. Each value is stored before its flag is released, so the window thread's
 * acquire loads see it whole. The reel number, database address and tank number each come from one
 * 4-byte little-endian menu read. The kind follows once the database address is in, and the colour
 * once both the database address and the tank number are in. A failed read throws MsgError, which
 * Poll catches; that ends the call, and the stage is tried again at its next matching cycle.
 */
#include "controls/HOSE310/reel_config.h"

#include <cstdlib>

#include "controls/framework/module_menu.h"
#include "controls/framework/tank_colours.h"
#include "platform/bytes/little_endian.h"
#include "support/msg_error.h"

namespace hose {
namespace {

// Items of a reel point, (port << 8) | item.
constexpr int kItemReel = 0;
constexpr int kItemPulsesPerUnit = 4;
constexpr int kItemDatabase = 7;
constexpr int kItemTank = 9;
// The stages that read once a minute, at these cycles of each minute.
constexpr int kCyclesPerRound = 60;
constexpr int kReelCycle = 1;
constexpr int kDatabaseCycle = 5;
constexpr int kTankCycle = 6;
// Pulses per unit that mean no meter on the port.
constexpr double kNoMeterLow = 0;
constexpr double kNoMeterHigh = 65535;

// Packs the port into the high byte and the item into the low byte: port 2, item 9 gives 0x0209.
uint16_t Item(int port, int item) {
    return static_cast<uint16_t>(port << 8 | item);
}

// The buffer is zeroed first so the little-endian decode never reads uninitialised bytes.
uint32_t ReadNumber(IEngineLink* engine, uint32_t address, uint16_t code) {
    uint8_t value[4] = {};
    controls::ReadMenuData(engine, address, code, value, sizeof value);
    return platform::ReadLe32(value);
}

std::string ReadText(IEngineLink* engine, uint32_t address, uint16_t code) {
    std::string text;
    controls::ReadMenuValue(engine, address, code, &text);
    return text;
}

}  // namespace

// Chooses the kind from the port's pulses-per-unit text. A value of 0 or 65535 means no meter and
// gives "I", except on port 4 when port 3's value is nonzero, which gives "NB". Any other value
// keeps the text itself, so "100" stays "100". atof yields 0 for text that is no number, so such
// text also counts as no meter.
void CReelConfig::ReadKind(IEngineLink* engine, uint32_t address, int port) {
    double port3 = 0;
    if (port == 4)
        port3 = std::atof(ReadText(engine, address, Item(3, kItemPulsesPerUnit)).c_str());
    const std::string text = ReadText(engine, address, Item(port, kItemPulsesPerUnit));
    const double value = std::atof(text.c_str());
    if (value == kNoMeterLow || value == kNoMeterHigh)
        kind_ = port == 4 && port3 != 0 ? "NB" : "I";
    else
        kind_ = text;
    Set(kindRead_);
}

void CReelConfig::Poll(IEngineLink* engine, uint32_t address, int port, int cycle,
                       const std::function<void()>& redraw) {
    if (!engine || port < 1 || port > 4) return;
    // Cycle 125 gives minute 5, the database stage; a stage whose flag is already set is skipped,
    // so each value is read at most once after it succeeds.
    const int minute = cycle % kCyclesPerRound;
    try {
        if (!reelRead_.load() && minute == kReelCycle) {
            reel_ = ReadNumber(engine, address, Item(port, kItemReel));
            Set(reelRead_);
            redraw();
        }
        if (!databaseRead_.load() && minute == kDatabaseCycle) {
            database_ = ReadNumber(engine, address, Item(port, kItemDatabase));
            Set(databaseRead_);
        }
        if (!tankRead_.load() && minute == kTankCycle) {
            tank_ = ReadNumber(engine, address, Item(port, kItemTank));
            Set(tankRead_);
        }
        // Unlike the stages above, the kind is tried on any cycle once the database address is in.
        if (!kindRead_.load() && databaseRead_.load()) ReadKind(engine, address, port);
        if (!colourFound_.load() && databaseRead_.load() && tankRead_.load()) {
            // When no colour is found the flag stays clear and the lookup repeats on later cycles.
            if (auto colour = controls::FindTankColour(database_, static_cast<int>(tank_))) {
                colour_ = *colour;
                Set(colourFound_);
                redraw();
            }
        }
    } catch (const support::MsgError&) {
        // The module did not answer this time: the stage waits for its next chance.
    }
}

}  // namespace hose
