// The settings of its point that the reel control reads to draw it: reel
// number, database address, tank number, the port's kind (from its pulses
// per unit) and the tank's colour, which the tank control publishes. Read on
// the poll thread in stages spread over the first cycles, each once for the
// life of the control; read on the window thread without a lock, every value
// stored before its flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "controls/framework/colorref.h"
#include "engineclient/engine_link.h"

namespace hose {

class CReelConfig {
public:
    // One poll cycle of port 1 to 4 (any other port, or no link, reads
    // nothing). A read that fails ends the call; that stage and the later
    // ones come back at their next chance. `redraw` runs when the reel
    // number or the colour has come.
    void Poll(IEngineLink* engine, uint32_t address, int port, int cycle,
              const std::function<void()>& redraw);

    // Any thread: a value once it has been read.
    std::optional<uint32_t> ReelNumber() const { return Get(reelRead_, reel_); }
    std::optional<uint32_t> DatabaseAddress() const { return Get(databaseRead_, database_); }
    std::optional<uint32_t> TankNumber() const { return Get(tankRead_, tank_); }
    std::optional<controls::COLORREF> Colour() const { return Get(colourFound_, colour_); }
    // Empty until read: a port not yet read behaves as a metered point.
    std::string Kind() const { return kindRead_.load(std::memory_order_acquire) ? kind_ : ""; }

private:
    template <class T>
    static std::optional<T> Get(const std::atomic<bool>& flag, const T& value) {
        if (!flag.load(std::memory_order_acquire)) return std::nullopt;
        return value;
    }
    static void Set(std::atomic<bool>& flag) { flag.store(true, std::memory_order_release); }
    void ReadKind(IEngineLink* engine, uint32_t address, int port);

    uint32_t reel_ = 0;
    uint32_t database_ = 0;
    uint32_t tank_ = 0;
    controls::COLORREF colour_ = 0;
    std::string kind_;  // assigned once, before its flag
    std::atomic<bool> reelRead_{false};
    std::atomic<bool> databaseRead_{false};
    std::atomic<bool> tankRead_{false};
    std::atomic<bool> colourFound_{false};
    std::atomic<bool> kindRead_{false};
};

}  // namespace hose
