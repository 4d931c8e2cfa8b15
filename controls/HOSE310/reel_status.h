// What the reel control shows of its port: the picture for each poll state
// and status word, the connector groups' inputs, the meter lock, the size
// that goes with a picture, the context menu it offers and the keypad
// dialogs a double click opens. Pure rules, kept apart from the widget.
#pragma once

#include <QSize>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/framework/module_ctrl_base.h"
#include "engineclient/engine_link.h"

namespace hose {

// Port kinds besides a metered point (whose kind is its pulses-per-unit text).
inline constexpr char kKindSignals[] = "I";   // port 2 Ok, 3 Error, 4 Boost valve
inline constexpr char kKindNoMeter[] = "NB";  // port 4 beside a metered port 3

// Ports that show the connector groups.
constexpr int kPortGroupRC = 13;
constexpr int kPortGroupRE = 14;

// Commands of the context menu.
enum ReelCommand : int {
    CMD_REBOOT_MODULE = 102,
    CMD_HOST_PROPERTIES = 103,
    CMD_PROPERTIES = 104,
    CMD_CHANGE_ADDRESS = 108,
};

// Status word fields: the point's state code (bit 2 ignored), the short
// circuit (bits 8-11 equal to 3), the meter lock (bit 16); and the connector
// groups' inputs in word 3 (RC bits 27-31, RE bits 24-26).
inline uint32_t PointCode(uint32_t word) {
    return word & 0xFB;
}
inline bool PointShorted(uint32_t word) {
    return (word >> 8 & 0x0F) == 3;
}
inline bool MeterLocked(uint32_t word) {
    return (word >> 16 & 1) != 0;
}
inline uint8_t GroupRCInputs(uint32_t word3) {
    return static_cast<uint8_t>(word3 >> 27);
}
inline uint8_t GroupREInputs(uint32_t word3) {
    return static_cast<uint8_t>(word3 >> 24 & 0x07);
}

// The picture of dispense port 1 to 4 for a poll state; `word` counts only
// in the states with a status (3 and 4).
int PointPicture(int port, const std::string& kind, int state, uint32_t word, uint32_t systemIndex);

// The control's size with a picture: 36 x 60 for the connector groups.
QSize ReelControlSize(int picture);

// How many PC keypad dialogs a double click on the picture opens: 1 on a
// closed or shorted reel, 2 (the second after STOP) on an open one, else 0.
int KeypadDialogsFor(int picture, uint32_t systemIndex);

// The context menu with the picture and the control's data source name.
std::vector<controls::MenuEntry> ReelMenu(int picture, const std::string& rpName);

// What a poll state changed of the control's drawing (false: nothing).
enum ReelChange {
    REEL_UNCHANGED = 0,
    REEL_REDRAW = 1,       // the meter lock alone: the "L" comes or goes
    REEL_NEW_PICTURE = 2,  // the picture (or a redraw was requested)
};

// The picture state of one control, on its window thread; only the redraw
// request comes from the poll thread.
class CReelStatus {
public:
    // One poll state. With a new picture the control takes the picture's size
    // and has the host repaint behind it; with a redraw only the latter.
    ReelChange Apply(int port, const std::string& kind, int state,
                     const platform::ModuleStatusWords& words, uint32_t systemIndex);
    int Picture() const { return picture_; }
    bool MeterLock() const { return meterLock_; }
    // The inputs of the connector group port 13 (RC) or 14 (RE) shows.
    uint8_t GroupInputs(int port) const { return port == kPortGroupRC ? rc_ : re_; }
    // Any thread: the next state redraws even with the same picture.
    void RequestRedraw() { previous_.store(0); }

private:
    int picture_ = 214;
    std::atomic<int> previous_{0};
    uint8_t rc_ = 0, rcLast_ = 0;
    uint8_t re_ = 0, reLast_ = 0;
    bool meterLock_ = false;
};

}  // namespace hose
