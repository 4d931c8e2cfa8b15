// A module's menu settings and stored program: typed values by code, a
// channel's area mirrored in module memory, the typed reply, and the program
// text loaded and saved whole.
#include <algorithm>
#include <cstring>

#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "sim/printer_store.h"
#include "sim/sim_module.h"

namespace sim {

std::optional<SettingValue> CSimModule::Setting(uint16_t code) const {
    std::lock_guard lk(bus_.Mutex());
    auto it = settings_.find(code);
    if (it == settings_.end()) return std::nullopt;
    // For a channel's area code, the stored raw value is replaced by the four bytes now in module
    // memory, so a memory write shows up here.
    return WithAreaLocked(code, it->second);
}

std::optional<uint32_t> CSimModule::AreaMemoryOf(uint16_t code) const {
    const int channel = code >> 8;
    // The high byte of code names the channel and the low byte the setting index. Only the area
    // index of channels 1 to 4, on an analogue family, has a memory mirror.
    if ((code & 0xFF) != kChannelAreaIndex || channel < 1 || channel > 4 || !family_.analogue)
        return std::nullopt;
    return ChannelAreaMemory(channel);
}

SettingValue CSimModule::WithAreaLocked(uint16_t code, SettingValue v) const {
    if (const auto area = AreaMemoryOf(code)) {
        // Clearing first leaves bytes 4 and up zero, as a 12-byte write also does.
        v.raw.fill(0);
        const auto bytes = ReadMemoryLocked(*area, 4);
        std::copy(bytes.begin(), bytes.end(), v.raw.begin());
    }
    return v;
}

void CSimModule::SetProgram(const std::string& text) {
    std::lock_guard lk(bus_.Mutex());
    // Text beyond kProgramMaxText is dropped, not rejected.
    program_ = text.substr(0, std::min(text.size(), kProgramMaxText));
}

std::optional<std::string> CSimModule::Program() const {
    std::lock_guard lk(bus_.Mutex());
    // There is no program when the family has no program store or the store is set silent.
    if (!family_.programStore || programSilent_) return std::nullopt;
    return program_;
}

void CSimModule::SetSetting(uint16_t code, const SettingValue& value) {
    std::lock_guard lk(bus_.Mutex());
    settings_[code] = value;
}

uint32_t CSimModule::SettingNumber(uint16_t code) const {
    auto v = Setting(code);
    // An unset code reads as 0, the same as a stored 0.
    return v ? platform::ReadLe32(v->raw.data()) : 0;
}

// The typed reply: bytes 3-4 the module's address and 5-6 the code (low byte
// first), 7 the type, the value from byte 8. An unknown code answers code 0xFFFF,
// which the PC reads as a menu error.
std::vector<uint8_t> CSimModule::SettingReply(uint16_t code, const SettingValue* value) const {
    std::vector<uint8_t> f(57, 0);
    const uint16_t addr = AddressLocked();
    platform::WriteLe16(&f[3], addr);
    platform::WriteLe16(&f[5], value ? code : 0xFFFF);
    if (value) {
        f[7] = value->type;
        std::memcpy(f.data() + 8, value->raw.data(), 16);
        // A float keeps only its first four raw bytes. Bytes 12-55 are cleared and carry the
        // format text, cut to 43 bytes so that byte 55 stays zero as its terminator.
        if (value->type == kSettingFloat) {
            std::fill(f.begin() + 12, f.begin() + 56, 0);
            const size_t room = 56 - 12 - 1;
            std::memcpy(f.data() + 12, value->format.data(), std::min(room, value->format.size()));
        }
    }
    return Checksummed(std::move(f));
}

void CSimModule::HandleSetting(const std::vector<uint8_t>& f, uint16_t code, bool write) {
    auto it = settings_.find(code);
    // A Silent setting sends nothing, so the PC gets no answer. A missing code, or one marked
    // Unknown, gets the 0xFFFF error reply.
    if (it != settings_.end() && it->second.answer == SettingAnswer::Silent) return;
    if (it == settings_.end() || it->second.answer == SettingAnswer::Unknown) {
        Reply(SettingReply(code, nullptr));
        return;
    }
    SettingValue& v = it->second;
    if (write) {
        // A 12-byte request carries a four-byte value and clears the rest. A 24-byte request
        // replaces all 16 bytes. Any other length is dropped with no reply.
        if (f.size() == kRequest12Length) {
            v.raw.fill(0);
            std::memcpy(v.raw.data(), f.data() + BusFrame::kPayload, 4);
        } else if (f.size() == kRequest24Length) {
            std::memcpy(v.raw.data(), f.data() + BusFrame::kPayload, 16);
        } else {
            return;
        }
        // number is the value's first four bytes, read little-endian; every side effect below uses
        // it.
        const uint32_t number = platform::ReadLe32(v.raw.data());
        if (const auto area = AreaMemoryOf(code)) WriteMemoryLocked(*area, v.raw.data(), 4);
        if (code == kSettingSphere) sphere_ = static_cast<int>(number);
        // Only the first four points have port settings. A tank index counts only for a byte-typed
        // value and keeps its low byte, so 0x0000010A sets tank 0x0A.
        for (size_t i = 0; i < points_.size() && i < 4; ++i) {
            const int port = static_cast<int>(i) + 1;
            if (code == PortSetting(port, kPortTankIndex) && v.type == kSettingByte)
                points_[i].tank = static_cast<int>(number & 0xFF);
            if (code == PortSetting(port, kPortReelIndex) && IsReelPointLocked(port))
                points_[i].reel = static_cast<int>(number);
        }
        // On a printer, writing 1 runs the menu command for that code; RunPrinterCommandLocked
        // acts only on the delete codes.
        if (family_.printer && number == 1) RunPrinterCommandLocked(code);
        if (family_.printer && IsPrinterReportMenu(code)) {
            PrinterReportRequest report;
            report.code = code;
            report.value = number;
            // Only the job report carries text: the written payload up to its first zero, at most
            // 4 or 16 bytes. Each report is kept for Reports().
            if (code == kPrinterReportJob) {
                const size_t written = f.size() == kRequest12Length ? 4 : 16;
                const auto* text = reinterpret_cast<const char*>(f.data() + BusFrame::kPayload);
                report.text.assign(text, strnlen(text, written));
            }
            reports_.push_back(std::move(report));
        }
    } else if (family_.printer && code == kPrinterClock) {
        SettingValue clock = v;
        platform::WriteLe32(clock.raw.data(), ModuleTimeLocked());
        Reply(SettingReply(code, &clock));
        return;
    }
    Nanos delay = bus_.Timing().replyDelay;
    // A channel's area makes the module build its level profile before it answers.
    if (write && (code & 0xFF) == kChannelAreaIndex) delay += bus_.Timing().profileDelay;
    // Reads and writes both answer the value as now stored, with the area read back from memory.
    const SettingValue answer = WithAreaLocked(code, v);
    Send(SettingReply(code, &answer), false, delay);
}

// Load: 00 00 (n + 5), the text, its NUL, the checksum. Save: the text up to
// its NUL is kept, acknowledged with 00 00 04 04.
void CSimModule::HandleProgram(const std::vector<uint8_t>& f) {
    // A silent store answers neither a load nor a save.
    if (programSilent_) return;
    const uint8_t command = BusFrame::Command(f.data());
    if (command == kProgramLoad) {
        // Here the third byte and the last byte are left zero. With the text and its NUL the frame
        // is n + 5 bytes, so "AB" gives 7.
        std::vector<uint8_t> reply{0, 0, 0};
        reply.insert(reply.end(), program_.begin(), program_.end());
        reply.push_back(0);
        reply.push_back(0);
        Reply(Checksummed(std::move(reply)));
    } else if (command == kProgramSave && f.size() > kRequestOverhead) {
        const auto* text = reinterpret_cast<const char*>(f.data() + BusFrame::kPayload);
        // room is the payload length, so strnlen never reads past the frame when the text has no
        // NUL.
        const size_t room = f.size() - kRequestOverhead;
        program_.assign(text, strnlen(text, room));
        Reply(std::vector<uint8_t>(kRecordAck.begin(), kRecordAck.end()));
    }
}

}  // namespace sim
