// Pump control for the tanks wired to tank monitor modules: the dispense
// points found on the bus and the pump state of each tank monitor, the scan
// that fills them from the engine's module list, and the steps of the tank
// monitor worker's cycle. A pump is on while an open point draws from its
// tank and for the tank's solenoid delay after that; each tank monitor learns
// its four ports' on/off pattern as one output mask.
//
// Only the tank worker's thread uses a CPumpControl; it needs no lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engineclient/engine_link.h"

namespace hubro {

// One Fluid row wired to a tank monitor.
struct VtrTankRow {
    int tank = 0;
    uint32_t address = 0;  // tank monitor
    int port = 0;          // 0 to 3
    int delaySeconds = 0;  // solenoid delay
};

// A dispense point: point 0 to 3 of a reel host or display module.
struct PumpPoint {
    uint32_t address = 0;
    int port = 0;
    int tank = 0;
    bool open = false;
};

// One tank monitor's pumps. State stays with the module's address across
// scans; a module new to the table starts with every pump off and its mask
// not yet sent, so it gets its mask at once.
struct PumpSlot {
    uint32_t address = 0;
    std::array<bool, 4> on{};
    std::array<int64_t, 4> onTime{};  // ms on the process clock
    std::array<int64_t, 4> delay{};   // ms
    uint32_t lastMask = 0;            // last mask the module confirmed
    int64_t lastSend = 0;             // last send, successful or not
    bool maskSent = false;            // lastMask holds a confirmed mask

    uint32_t Mask() const;
};

// What the control needs from outside: the engine of this PC, a pause that
// the worker's stop can cut short (false: stop), and whether the worker is
// stopping (every loop over modules, points and tank monitors looks at it
// before its next bus request). Empty: never stopping.
struct PumpEnvironment {
    std::function<ComPtr<IEngineLink>()> connect;
    std::function<bool(int64_t ms)> pause;
    std::function<bool()> stopping;
};

// An engine connection for one operation, released with the holder.
class CEngineLinkHolder {
public:
    explicit CEngineLinkHolder(const PumpEnvironment& env);
    // Connects anew; throws support::MsgError " -> Not found" when there is
    // no engine.
    void Reconnect();
    IEngineLink* Get() const { return link_.Get(); }

private:
    const PumpEnvironment& env_;
    ComPtr<IEngineLink> link_;
};

class CPumpControl {
public:
    static constexpr size_t kMaxPoints = 512;
    static constexpr size_t kMaxPumpSlots = 512;
    static constexpr int64_t kMaskRefreshMs = 20000;
    static constexpr int kMaskTries = 3;

    explicit CPumpControl(PumpEnvironment env);

    // Rescans the modules. True when the engine listed them; otherwise (or
    // when the worker stops during the scan) the tables stay as they were,
    // so a pump that is on can still go off.
    bool GetPNPArray();
    // Reads the point's tank number from its module (setting (port+1)*256+9).
    bool ReadReelTank(PumpPoint& point);
    // The point's valve from the engine's status words.
    bool ReadReelOpen(PumpPoint& point);
    void SetPumpSolenoidDelay(uint32_t address, int port, int64_t delayMs);
    void SwitchOnPump(uint32_t address, int port);
    void SwitchOffExpiredPumps();
    void SendValveMasks();
    void AssignSolenoidDelays(const std::vector<VtrTankRow>& rows);
    void ControlPumps(const std::vector<VtrTankRow>& rows, const std::string& stage);

    const std::vector<PumpPoint>& Points() const { return points_; }
    const std::vector<PumpSlot>& Slots() const { return slots_; }

private:
    // One send of a slot's mask with its tries; true when confirmed.
    bool SendMask(PumpSlot& slot, uint32_t mask, const char* kind);
    bool Stopping() const { return env_.stopping && env_.stopping(); }

    PumpEnvironment env_;
    std::vector<PumpPoint> points_;
    std::vector<PumpSlot> slots_;
};

}  // namespace hubro
