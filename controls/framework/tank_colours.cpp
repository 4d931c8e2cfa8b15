/*
 * Keeps the tank colours in one process-wide map from name to text, and every access to the map
 * holds one mutex. The colour functions build the name from the address and the tank, then write
 * or erase the formatted value. The lookup parses the value back with strtoul and refuses any text
 * longer than the reader's room.
 */
#include "controls/framework/tank_colours.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace controls {
namespace {

// The reader's buffer held 32 characters.
constexpr size_t kValueRoom = 31;

std::mutex g_mutex;
// Built on first use, as a function-local static; callers must hold g_mutex around every use of
// it.
std::map<std::string, std::string>& Registry() {
    static std::map<std::string, std::string> registry;
    return registry;
}

}  // namespace

std::string TankColourName(uint32_t address, int tank) {
    char name[48];
    // Example: address 0x1A and tank 2 give "HW_QA001ATANK2FGCOLOR"; %4.4X sets a minimum, so an
    // address above 0xFFFF prints more digits and still fits the 48 bytes.
    std::snprintf(name, sizeof name, "HW_QA%4.4XTANK%dFGCOLOR", address, tank);
    return name;
}

void SetTankColourText(const std::string& name, const std::string& value) {
    std::lock_guard lock(g_mutex);
    Registry()[name] = value;
}

std::optional<std::string> TankColourText(const std::string& name) {
    std::lock_guard lock(g_mutex);
    auto it = Registry().find(name);
    if (it == Registry().end()) return std::nullopt;
    return it->second;
}

void SetTankColour(uint32_t address, int tank, COLORREF colour) {
    char value[16];
    // A COLORREF above 0xFFFFFF prints more than six digits and still fits the 16 bytes.
    std::snprintf(value, sizeof value, "0x%6.6X", colour);
    SetTankColourText(TankColourName(address, tank), value);
}

void RemoveTankColour(uint32_t address, int tank) {
    const std::string name = TankColourName(address, tank);
    std::lock_guard lock(g_mutex);
    Registry().erase(name);
}

std::optional<COLORREF> FindTankColour(uint32_t address, int tank) {
    auto text = TankColourText(TankColourName(address, tank));
    // A value cut to the reader's room could name another colour.
    if (!text || text->size() > kValueRoom) return std::nullopt;
    return static_cast<COLORREF>(std::strtoul(text->c_str(), nullptr, 0));
}

}  // namespace controls
