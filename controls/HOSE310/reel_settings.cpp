/*
 * Holds the reel point's item table, the quick settings as changes to a ReelForm, and the
 * conversions from an entered text to the value a menu write sends. The dialog reads and writes
 * items in ReelItems order and turns each text into a value through ReelItemValue, WriteMenuBcd or
 * WriteMenuFloat. Quick settings touch only the form, so nothing reaches the module until the
 * dialog saves.
 */
#include "controls/HOSE310/reel_settings.h"

#include <cstdlib>
#include <cstring>

#include "engineclient/bcd_volume.h"
#include "engineclient/module_requests.h"

namespace hose {
namespace {

// Flag bits 0-3, 5 and 6; adding the PortB trigger (bit 8), as Industrial does, gives 0x16F.
constexpr uint32_t kFactoryFlags = 0x6F;
constexpr uint32_t kPortBTrigger = 1u << 8;
// The validations the quick settings switch: user, job number, volume,
// external user, job and tank.
constexpr uint32_t kValidateUser = 1u << 0;
constexpr uint32_t kValidateJob = 1u << 1;
constexpr uint32_t kRequireVolume = 1u << 2;
constexpr uint32_t kExternalUser = 1u << 5;
constexpr uint32_t kExternalJob = 1u << 6;
constexpr uint32_t kExternalTank = 1u << 7;
// Together these are 0xE7: bits 0-2 and 5-7.
constexpr uint32_t kValidations =
    kValidateUser | kValidateJob | kRequireVolume | kExternalUser | kExternalJob | kExternalTank;

// Reel and tank number follow the port, so port 3 gives "3" for both; all eight groups are set.
void FactoryDefault(int port, ReelForm& form) {
    const std::string number = std::to_string(port);
    form.texts[EDIT_REEL_NUMBER] = number;
    form.groups = kGroupBits;
    form.flags = kFactoryFlags;
    form.texts[EDIT_TIMEOUT] = "5";
    form.texts[EDIT_PPU] = "328";
    form.texts[EDIT_MIN_VOLUME] = "0.50";
    form.texts[EDIT_MAX_VOLUME] = "10.00";
    form.texts[EDIT_DB_ADDRESS] = "2999";
    form.texts[EDIT_SEC_DB_ADDRESS] = "0";
    form.texts[EDIT_LED_ADDRESS] = "4000";
    form.texts[EDIT_DECIMALS] = "2";
    form.texts[EDIT_TANK_NUMBER] = number;
}

// Port 1 gets the factory defaults plus the PortB trigger, with both numbers fixed at 1. Every
// other port is zeroed except for the PortB trigger and the factory volumes, and port 4 gets PPU
// 65535.
void Industrial(int port, ReelForm& form) {
    if (port == 1) {
        FactoryDefault(port, form);
        form.flags = kFactoryFlags | kPortBTrigger;
        form.texts[EDIT_REEL_NUMBER] = "1";
        form.texts[EDIT_TANK_NUMBER] = "1";
        return;
    }
    form.texts[EDIT_REEL_NUMBER] = "0";
    form.groups = 0;
    form.flags = kPortBTrigger;
    form.texts[EDIT_TIMEOUT] = "0";
    form.texts[EDIT_PPU] = port == 4 ? "65535" : "0";
    form.texts[EDIT_MIN_VOLUME] = "0.50";
    form.texts[EDIT_MAX_VOLUME] = "10.00";
    for (int id :
         {EDIT_DB_ADDRESS, EDIT_SEC_DB_ADDRESS, EDIT_LED_ADDRESS, EDIT_DECIMALS, EDIT_TANK_NUMBER})
        form.texts[id] = "0";
}

// Only the address's low 16 bits are sent, so 0x12345 goes out as 0x2345.
int SendValue(IEngineLink* engine, uint32_t address, uint16_t code, uint8_t command, uint32_t value,
              uint8_t* reply) {
    return SendBusCommand(engine, static_cast<uint16_t>(address), code, command, value, reply);
}

}  // namespace

// Each entry is the item (the menu code's low byte), its save stage, its edit id, its value kind
// and whether it is optional. List order is the read and write order, so the secondary DB address
// (item 0x11, stage 12) is handled right after the DB address, and stage numbers do not follow the
// list.
const std::vector<ReelItem>& ReelItems() {
    static const std::vector<ReelItem> items{
        {0, 1, EDIT_REEL_NUMBER, ReelValue::Number, false},
        {1, 2, 0, ReelValue::Groups, false},
        {2, 3, 0, ReelValue::Flags, false},
        {3, 4, EDIT_TIMEOUT, ReelValue::Number, false},
        {4, 5, EDIT_PPU, ReelValue::PulsesPerUnit, false},
        {5, 6, EDIT_MIN_VOLUME, ReelValue::Volume, false},
        {6, 7, EDIT_MAX_VOLUME, ReelValue::Volume, false},
        {7, 8, EDIT_DB_ADDRESS, ReelValue::Address, false},
        {0x11, 12, EDIT_SEC_DB_ADDRESS, ReelValue::Address, true},
        {8, 9, EDIT_LED_ADDRESS, ReelValue::Address, false},
        {0x10, 10, EDIT_DECIMALS, ReelValue::Typed, true},
        {9, 11, EDIT_TANK_NUMBER, ReelValue::Typed, false},
    };
    return items;
}

void ApplyQuickSetting(int button, int port, ReelForm& form) {
    switch (button) {
        case QUICK_FACTORY_DEFAULT:
            FactoryDefault(port, form);
            break;
        case QUICK_BASIC_VALIDATION:
            // Clears the six validation bits, then sets only Require volume; other bits stay, so
            // flags 0x1EF become 0x10C.
            form.flags = (form.flags & ~kValidations) | kRequireVolume;
            break;
        case QUICK_FULL_VALIDATION:
            form.flags |= kValidations;
            break;
        case QUICK_DISABLE:
            form.texts[EDIT_REEL_NUMBER] = "0";
            form.groups = 0;
            // Sets every validation bit while zeroing the reel number and the groups; the other
            // flags stay as they are.
            form.flags |= kValidations;
            break;
        case QUICK_DMS_ONLINE:
            form.flags |= kValidateJob | kExternalJob;
            form.texts[EDIT_DB_ADDRESS] = "2999";
            break;
        case QUICK_DMS_OFFLINE:
            // Only External job is cleared; Validate job and the DB address stay as they are.
            form.flags &= ~kExternalJob;
            break;
        case QUICK_INDUSTRIAL:
            Industrial(port, form);
            break;
        // An unknown button leaves the form unchanged.
        default:
            break;
    }
}

uint32_t ReelItemValue(ReelValue value, const std::string& text) {
    // Address texts are hex without a prefix, so "2999" gives 0x2999 (10649). Other kinds use base
    // 0, so "0x10" gives 16 and "010" gives 8. Text with no digits of the base gives 0.
    const int base = value == ReelValue::Address ? 16 : 0;
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, base));
}

bool VolumeFits(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end check rejects text with no leading number, such as an empty edit. Characters after
    // the number are accepted, so "5x" is read as 5.
    return end != text.c_str() && BcdVolumeFits(value, BcdRounding::AddToHundredths);
}

int WriteMenuBcd(IEngineLink* engine, uint32_t address, uint16_t code, uint8_t command,
                 const char* text, uint8_t* reply) {
    // strtod is not checked here; the dialog runs VolumesFit before any write.
    const double value = std::strtod(text, nullptr);
    return SendValue(engine, address, code, command,
                     DoubleToBcdVolume(value, BcdRounding::AddToHundredths), reply);
}

int WriteMenuFloat(IEngineLink* engine, uint32_t address, uint16_t code, uint8_t command,
                   const char* text, uint8_t* reply) {
    // "328" becomes 328.0f and goes out as 0x43A40000; memcpy copies the float's bits without
    // converting the number.
    const auto value = static_cast<float>(std::atof(text));
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return SendValue(engine, address, code, command, bits, reply);
}

}  // namespace hose
