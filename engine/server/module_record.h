#pragma once
// One module the engine knows: its address, status words, kind and the
// ordered key=value properties it reported.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/server/property_list.h"

namespace engine {

// A module's own keys are refused once its record holds this many pairs; the
// keys the engine sets itself are always taken.
inline constexpr size_t kMaxModuleKeys = 256;

// The keys the engine sets itself ("a", "t", the flag bits, uptime and boot
// reason, and the bookkeeping of reports).
bool IsEngineKey(std::string_view key);

// The 16 status bytes of a module. All 0xFF: unknown or offline.
struct ModuleStatusWords {
    std::array<uint8_t, 16> bytes;

    static ModuleStatusWords Offline() {
        ModuleStatusWords s{};
        s.bytes.fill(0xFF);
        return s;
    }
    bool IsOffline() const;
    // The four little-endian words handed to clients (byte 0 is the low byte of word 0).
    std::array<uint32_t, 4> Words() const;
};

enum class ModuleKind : uint32_t {
    Old = 0,     // found by old-style detection, polled for its status
    Binary = 1,  // sends binary status frames
    Text = 2,    // sends text status frames (key=value pairs)
};

class CModuleRecord {
public:
    CModuleRecord(uint32_t address, ModuleKind kind) : address_(address), kind_(kind) {}

    uint32_t Address() const { return address_; }
    ModuleKind Kind() const { return kind_; }

    // Milliseconds on the platform clock of the last report or answer; 0 until then.
    int64_t lastUpdate = 0;
    // Text-status modules: when the next text poll is due, in seconds; 0 at creation.
    int64_t nextTextPoll = 0;
    uint32_t updateCount = 0;
    ModuleStatusWords status = ModuleStatusWords::Offline();

    // Replaces the value of the pair with this key (compared case-sensitively)
    // or appends a new pair.
    void SetProperty(std::string_view key, std::string_view value);
    // The value, or "" when the key is not set.
    std::string GetProperty(std::string_view key) const;
    bool HasProperty(std::string_view key) const;
    // The value read as an unsigned number as far as its digits go (empty: 0).
    uint32_t GetPropertyDecimal(std::string_view key) const;
    uint32_t GetPropertyHex(std::string_view key) const;
    // Applies a text of ";key=value" pairs (see ParsePropertyText). A new key
    // of the module's own is refused once the record holds kMaxModuleKeys
    // pairs; returns how many were.
    size_t ApplyProperties(std::string_view text);
    const CPropertyList& Properties() const { return properties_; }

    // Marks the module offline; true when it was not offline before (the
    // caller logs the change once).
    bool SetOffline();

private:
    uint32_t address_;
    ModuleKind kind_;
    CPropertyList properties_;
};

// The pairs of a property text: for every ';', the key runs to the next '='
// and the value from there to the next ';' or the end. Parsing ends at a ';'
// with no '=' after it; a ';' whose key would itself contain a ';' starts no
// pair (the next ';' is looked at instead).
std::vector<std::pair<std::string, std::string>> ParsePropertyText(std::string_view text);

// Unsigned number as far as the digits go; empty or no digits give 0.
uint32_t ParseDecimal(std::string_view text);
uint32_t ParseHex(std::string_view text);

}  // namespace engine
