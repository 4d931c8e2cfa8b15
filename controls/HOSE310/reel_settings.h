// The twelve settings of one reel point as its properties dialog reads,
// shows and writes them: the items in their order with their save stages,
// the conversions of the entered texts, the quick settings, and the two menu
// writes of this library that convert a text themselves (a packed BCD volume
// and a float).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engineclient/engine_link.h"

namespace hose {

// The edits of the settings (dialog control ids).
enum ReelEdit {
    EDIT_REEL_NUMBER = 214,
    EDIT_TIMEOUT = 236,
    EDIT_PPU = 237,
    EDIT_MIN_VOLUME = 238,
    EDIT_MAX_VOLUME = 239,
    EDIT_DB_ADDRESS = 240,
    EDIT_LED_ADDRESS = 241,
    EDIT_TANK_NUMBER = 242,
    EDIT_DECIMALS = 247,
    EDIT_SEC_DB_ADDRESS = 248,
};

// How an item's value travels.
enum class ReelValue {
    Number,         // "%d" of a raw read; written from strtoul, base 0
    Groups,         // bits 0-7 of a raw read in the group boxes
    Flags,          // bits 0-11 of a raw read in the flag boxes
    Typed,          // the typed read's text; written from strtoul, base 0
    Address,        // the typed read's text; written from strtoul, base 16
    Volume,         // the typed read's text; written as packed BCD
    PulsesPerUnit,  // the typed read's text; a float when read as one
};

struct ReelItem {
    uint8_t item;
    int stage;   // of the save, for its error message
    int editId;  // 0 for the groups and flags
    ReelValue value;
    bool optional;  // a module may lack it: "NoSup" instead of an error
};

// In the order they are read and written.
const std::vector<ReelItem>& ReelItems();

inline uint16_t ReelMenuCode(int port, uint8_t item) {
    return static_cast<uint16_t>((port << 8) | item);
}

// The group boxes A to H (bits 0-7) and the flag boxes (bits 0-11).
inline constexpr int kGroupBoxes[8] = {209, 216, 218, 220, 213, 217, 219, 221};
inline constexpr int kFlagBoxes[12] = {230, 231, 232, 243, 233, 234, 235, 244, 245, 251, 252, 246};
inline constexpr uint32_t kGroupBits = 0xFF;
inline constexpr uint32_t kFlagBits = 0xFFF;

// What the dialog's controls hold: the edits' texts by id and the boxes'
// bits. Quick settings change this and nothing else.
struct ReelForm {
    std::map<int, std::string> texts;
    uint32_t groups = 0;
    uint32_t flags = 0;
};

// The quick-setting buttons.
enum ReelQuickSetting {
    QUICK_FACTORY_DEFAULT = 249,
    QUICK_INDUSTRIAL = 250,
    QUICK_BASIC_VALIDATION = 254,
    QUICK_DMS_ONLINE = 255,
    QUICK_DMS_OFFLINE = 256,
    QUICK_FULL_VALIDATION = 257,
    QUICK_DISABLE = 258,
};

// The button's change of the form for the point on `port` (1 to 4).
void ApplyQuickSetting(int button, int port, ReelForm& form);

// The 32-bit value an edit's text writes (Number, Typed, Address, and
// PulsesPerUnit of a type other than float).
uint32_t ReelItemValue(ReelValue value, const std::string& text);

// A volume entry eight BCD digits hold: a number from 0 to 999999.99.
bool VolumeFits(const std::string& text);

// The text as strtod reads it, rounded to hundredths (trunc(v * 100 + 0.001))
// as packed BCD, sent as the value of a 12-byte request. The reply (256
// bytes) is the module's; returns the request's result code.
int WriteMenuBcd(IEngineLink* engine, uint32_t address, uint16_t code, uint8_t command,
                 const char* text, uint8_t* reply);
// The text as atof reads it, sent as the bits of a 32-bit float.
int WriteMenuFloat(IEngineLink* engine, uint32_t address, uint16_t code, uint8_t command,
                   const char* text, uint8_t* reply);

}  // namespace hose
