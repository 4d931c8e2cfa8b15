/*
 * Finds the dispense points and tank monitors on the bus and switches each tank monitor's pumps
 * through one output mask per module. GetPNPArray must run first: it fills points_ with each
 * point's tank and slots_ with the pump state kept per tank monitor address. Each cycle,
 * ControlPumps switches off pumps whose delay has run out, reads each point's valve, and switches
 * on the pumps of rows whose tank matches an open point. It then hands the masks to
 * SendValveMasks. Every bus operation opens its own engine connection through CEngineLinkHolder,
 * and it reconnects once when the engine answers MODULE_NO_ENGINE.
 */
#include "services/database/pumps/pump_control.h"

#include <algorithm>
#include <cstring>

#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "platform/bytes/little_endian.h"
#include "platform/time/clock.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

namespace {

// A point's tank number: setting (port + 1) * 256 + 9, read with command 0.
constexpr uint16_t kTankSettingIndex = 9;
constexpr uint8_t kReadSetting = 0x00;
// The value of a setting reply starts at byte 8.
constexpr size_t kSettingValueOffset = 8;
// A status word with every bit set is never read as an open valve.
constexpr uint32_t kNoAnswer = 0xFFFFFFFF;

// Ports 0 to 3 match the four entries of a status reply and of PumpSlot's arrays.
bool ValidPort(int port) {
    return port >= 0 && port < 4;
}

// The type name of a module list entry: 16 characters, not terminated when full.
std::string TypeName(const ModuleListEntry& e) {
    // strnlen stops at the field's size, so a full 16-character name without a terminator is still
    // read correctly.
    return std::string(e.type, strnlen(e.type, sizeof(e.type)));
}

}  // namespace

// Bit i is port i. For example, on = {true, false, true, false} gives 0x05.
uint32_t PumpSlot::Mask() const {
    uint32_t mask = 0;
    for (size_t i = 0; i < on.size(); ++i)
        if (on[i]) mask |= 1u << i;
    return mask;
}

// link_ stays null when there is no connect function or it finds no engine, so callers check Get()
// before using it.
CEngineLinkHolder::CEngineLinkHolder(const PumpEnvironment& env) : env_(env) {
    if (env_.connect) link_ = env_.connect();
}

void CEngineLinkHolder::Reconnect() {
    // The new connection replaces the old one, which is released.
    link_ = env_.connect ? env_.connect() : nullptr;
    // The local engine has no server name to put in front.
    if (!link_) throw support::MsgError(" -> Not found");
}

CPumpControl::CPumpControl(PumpEnvironment env) : env_(std::move(env)) {
    // The default pause sleeps and returns what SleepMs returns; a pause the caller supplies is
    // kept.
    if (!env_.pause) env_.pause = [](int64_t ms) { return platform::SleepMs(ms); };
}

bool CPumpControl::GetPNPArray() {
    // The new tables are built aside: a failed scan keeps the old ones.
    ComPtr<IEngineLink> link = env_.connect ? env_.connect() : nullptr;
    if (!link) {
        support::LogPrintfAsync('*', "VtrS: GetPNPArray  -> Could not connect to COM server");
        return false;
    }
    support::LogPrintfAsync('r', "VtrS: GetPNPArray  -> Start");
    std::vector<ModuleListEntry> entries(platform::kModuleListCapacity);
    uint32_t count = 0;
    if (FAILED(link->ListModules(0, &count, entries.data()))) {
        support::LogPrintfAsync('*', "VtrS: GetPNPArray  -> Did not get it");
        return false;
    }
    // The listing connection is released before the per-point reads, each of which opens its own.
    link.Reset();
    support::LogPrintfAsync('r', "VtrS: GetPNPArray  -> Got it");
    // The count is clamped so that entries past the buffer's capacity are never read.
    count = std::min<uint32_t>(count, platform::kModuleListCapacity);

    std::vector<PumpPoint> points;
    std::vector<PumpSlot> slots;
    bool full = false;
    for (uint32_t i = 0; i < count; ++i) {
        // Returning here skips the assignment at the end, so a stop during the scan keeps the old
        // tables.
        if (Stopping()) return false;
        const ModuleListEntry& e = entries[i];
        const std::string type = TypeName(e);
        int ports = 0;
        // KVNX310 modules have four points and NUM311 or QDSP310 modules one; VTR310 and VTR410
        // become pump slots, and any other type is skipped.
        if (type == "KVNX310") {
            ports = 4;
        } else if (type == "NUM311" || type == "QDSP310") {
            ports = 1;
        } else if (type == "VTR310" || type == "VTR410") {
            if (slots.size() >= kMaxPumpSlots) {
                full = true;
                continue;
            }
            // A tank monitor keeps its own pump state; a new one starts off.
            auto old = std::find_if(slots_.begin(), slots_.end(),
                                    [&](const PumpSlot& s) { return s.address == e.address; });
            PumpSlot slot;
            // The copy keeps the old slot's pumps, times, delays and confirmed mask; a tank
            // monitor missing from this listing loses its slot.
            if (old != slots_.end()) slot = *old;
            slot.address = e.address;
            slots.push_back(slot);
            support::LogPrintf('r', "VtrS: GetPNPArray  -> %s [%4.4X], vtrsz [%d]", type.c_str(),
                               static_cast<unsigned>(e.address), static_cast<int>(slots.size()));
            continue;
        } else {
            continue;
        }
        for (int port = 0; port < ports; ++port) {
            if (Stopping()) return false;
            if (points.size() >= kMaxPoints) {
                full = true;
                break;
            }
            PumpPoint p;
            p.address = e.address;
            p.port = port;
            // A point whose tank number cannot be read is left out of the table.
            if (ReadReelTank(p)) points.push_back(p);
        }
        support::LogPrintf('r', "VtrS: GetPNPArray  -> %s [%4.4X], reelsz [%d]", type.c_str(),
                           static_cast<unsigned>(e.address), static_cast<int>(points.size()));
    }
    if (full)
        support::LogPrintf('*', "VtrS: GetPNPArray  -> table full: points[%d] vtrs[%d]",
                           static_cast<int>(kMaxPoints), static_cast<int>(kMaxPumpSlots));
    // The tables are replaced only here, after every module was handled.
    points_ = std::move(points);
    slots_ = std::move(slots);
    support::LogPrintfAsync('r', "VtrS: GetPNPArray  -> Done");
    return true;
}

bool CPumpControl::ReadReelTank(PumpPoint& point) {
    CEngineLinkHolder holder(env_);
    if (!holder.Get()) return false;
    // For example, port 2 gives (2 + 1) * 256 + 9 = 777 (0x0309).
    const auto selector = static_cast<uint16_t>((point.port + 1) * 256 + kTankSettingIndex);
    uint8_t reply[kReplyBufferSize] = {};
    int result = SendBusCommand(holder.Get(), static_cast<uint16_t>(point.address), selector,
                                kReadSetting, 0, reply);
    if (result == MODULE_NO_ENGINE) {
        try {
            holder.Reconnect();
        } catch (const support::MsgError&) {
            return false;
        }
        result = SendBusCommand(holder.Get(), static_cast<uint16_t>(point.address), selector,
                                kReadSetting, 0, reply);
    }
    // A reply too short to hold the value counts as none.
    if (result != MODULE_OK || reply[2] < kSettingValueOffset + 4) return false;
    point.tank = static_cast<int>(platform::ReadLe32(reply + kSettingValueOffset));
    return true;
}

bool CPumpControl::ReadReelOpen(PumpPoint& point) {
    CEngineLinkHolder holder(env_);
    // Without an engine connection the point keeps its previous open state.
    if (!holder.Get()) return false;
    ModuleStatusWords status{};
    // A failed status read is retried once on a new connection; if the reconnect throws, the point
    // keeps its state.
    HRESULT hr = holder.Get()->GetModuleStatus(point.address, &status);
    if (FAILED(hr)) {
        try {
            holder.Reconnect();
            hr = holder.Get()->GetModuleStatus(point.address, &status);
        } catch (const support::MsgError&) {
            return false;
        }
    }
    // A status that still fails after the retry returns true with the point closed.
    bool open = false;
    if (SUCCEEDED(hr) && ValidPort(point.port)) {
        const uint32_t word = status.word[point.port];
        open = word != kNoAnswer && (word & 1) != 0;
    }
    point.open = open;
    return true;
}

void CPumpControl::SetPumpSolenoidDelay(uint32_t address, int port, int64_t delayMs) {
    if (!ValidPort(port)) return;
    // Every slot with this address is updated; an unknown address changes nothing.
    for (PumpSlot& s : slots_) {
        if (s.address != address) continue;
        s.delay[static_cast<size_t>(port)] = delayMs;
        support::LogPrintf('b',
                           "       VtrS: Pump on address[%4.4X] port[%d] has SolenoidDelay[%lld].",
                           static_cast<unsigned>(address), port, static_cast<long long>(delayMs));
    }
}

void CPumpControl::SwitchOnPump(uint32_t address, int port) {
    if (!ValidPort(port)) return;
    for (PumpSlot& s : slots_) {
        if (s.address != address) continue;
        // Switching on again restarts the delay, so a point that stays open keeps its pump on.
        s.onTime[static_cast<size_t>(port)] = platform::NowMs();
        s.on[static_cast<size_t>(port)] = true;
        support::LogPrintf('b', "VtrS: Pump on address[%4.4X] port[%d] -> Pump ON",
                           static_cast<unsigned>(address), port + 1);
    }
}

void CPumpControl::SwitchOffExpiredPumps() {
    const int64_t now = platform::NowMs();
    for (PumpSlot& s : slots_) {
        for (size_t i = 0; i < 4; ++i) {
            // Elapsed time on the 64-bit clock: no wrap.
            if (now - s.onTime[i] <= s.delay[i]) continue;
            s.on[i] = false;
            support::LogPrintf('b', "VtrS: Pump on address[%4.4X] port[%d] -> Pump OFF",
                               static_cast<unsigned>(s.address), static_cast<int>(i) + 1);
        }
    }
}

void CPumpControl::AssignSolenoidDelays(const std::vector<VtrTankRow>& rows) {
    for (const PumpPoint& p : points_)
        for (const VtrTankRow& r : rows)
            if (r.tank == p.tank)
                SetPumpSolenoidDelay(r.address, r.port, static_cast<int64_t>(r.delaySeconds) * 1000);
}

void CPumpControl::ControlPumps(const std::vector<VtrTankRow>& rows, const std::string& stage) {
    // Expired pumps go off first, so a pump still wanted is switched on again in the same cycle
    // and its mask never drops it.
    SwitchOffExpiredPumps();
    for (PumpPoint& p : points_) {
        if (Stopping()) return;
        // The result is not checked: when no connection is made, p.open keeps its last value.
        ReadReelOpen(p);
        if (!p.open) continue;
        for (const VtrTankRow& r : rows) {
            if (r.tank != p.tank) continue;
            support::LogPrintfAsync(
                'b', "  VtrS: Start pump stage[%8s] on address[%4.4X] port[%d] SolenoidCloseDelay[%d]s",
                stage.c_str(), static_cast<unsigned>(r.address), r.port + 1, r.delaySeconds);
            SwitchOnPump(r.address, r.port);
        }
    }
    // A stop inside the loop returns before this line, so no masks are sent.
    SendValveMasks();
}

void CPumpControl::SendValveMasks() {
    for (PumpSlot& s : slots_) {
        if (Stopping()) return;
        const uint32_t mask = s.Mask();
        const int64_t now = platform::NowMs();
        // An unchanged, confirmed mask is sent again only once more than 20000 ms have passed
        // since the last send, and then as "Time".
        if (s.maskSent && mask == s.lastMask && now - s.lastSend <= kMaskRefreshMs) {
            support::LogPrintf('b',
                               "VtrS: Pump on address[%4.4X] reel status mask[0x%2.2X] -> MV STATUS "
                               "UPDATE NOT NEEDED",
                               static_cast<unsigned>(s.address), mask);
            continue;
        }
        // lastSend moves even when the send fails. A failed refresh waits another 20 s, but a
        // failed change is sent again next cycle because lastMask is still old.
        s.lastSend = now;
        const bool changed = !s.maskSent || mask != s.lastMask;
        // Only a confirmed change updates lastMask and maskSent; a confirmed refresh leaves them
        // as they were.
        if (SendMask(s, mask, changed ? "Mask" : "Time") && changed) {
            s.lastMask = mask;
            s.maskSent = true;
        }
    }
}

bool CPumpControl::SendMask(PumpSlot& slot, uint32_t mask, const char* kind) {
    const auto address = static_cast<unsigned>(slot.address);
    CEngineLinkHolder holder(env_);
    // tries grows only after a failure, so there are at most three sends with a 1 s pause after
    // each failure, and a stop ends the loop.
    for (int tries = 0; tries < kMaskTries && !Stopping();) {
        std::string error;
        try {
            // No connection at construction leads to Reconnect, whose " -> Not found" throw counts
            // as a failed try.
            if (!holder.Get()) holder.Reconnect();
            uint8_t reply[kReplyBufferSize] = {};
            int result = SendBusCommand(holder.Get(), static_cast<uint16_t>(slot.address),
                                        CMD_SET_OUTPUTS.selector, CMD_SET_OUTPUTS.command, mask, reply);
            if (result == MODULE_NO_ENGINE) {
                holder.Reconnect();
                result = SendBusCommand(holder.Get(), static_cast<uint16_t>(slot.address),
                                        CMD_SET_OUTPUTS.selector, CMD_SET_OUTPUTS.command, mask, reply);
            }
            // MODULE_FAILED and any other result besides MODULE_OK each get their own log text.
            if (result == MODULE_FAILED) {
                error = "No reply on call";
            } else if (result != MODULE_OK) {
                error = "Unknown COM error";
            }
        } catch (const support::MsgError& e) {
            error = e.Text();
        }
        if (error.empty()) {
            if (tries == 0)
                support::LogPrintf('b',
                                   "VtrS: Pump on address[%4.4X] reel status mask[0x%2.2X] -> %s -> "
                                   "MV STATUS UPDATED",
                                   address, mask, kind);
            else
                support::LogPrintf('b',
                                   "VtrS: Pump on address[%4.4X] reel status mask[0x%2.2X] -> %s -> "
                                   "try[%i] -> MV STATUS UPDATED",
                                   address, mask, kind, tries);
            return true;
        }
        support::LogPrintf('x',
                           "VtrS: Pump on address[%4.4X] reel status mask[0x%2.2X] -> %s -> try[%i] "
                           "-> %s",
                           address, mask, kind, tries, error.c_str());
        ++tries;
        // A pause that reports a stop ends the tries at once with false.
        if (!env_.pause(1000)) break;
    }
    return false;
}

}  // namespace hubro
