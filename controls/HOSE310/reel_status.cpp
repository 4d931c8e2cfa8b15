/*
 * Turns a port's poll state and status word into a picture id. After each poll, CReelStatus
 * decides whether the control needs a new picture, a redraw or nothing. PointPicture covers points
 * 1 to 4 and chooses the offline and not-found pictures by the port's kind; Apply adds the
 * connector-group ports, the meter-lock state and the previously stored picture. The resulting
 * picture id then picks the control's size, its keypad dialogs and its context menu.
 */
#include "controls/HOSE310/reel_status.h"

#include "controls/HOSE310/reel_pictures.h"

namespace hose {
namespace {

using controls::MenuEntry;

bool IsSignalKind(const std::string& kind) {
    return kind == kKindSignals || kind == kKindNoMeter;
}

// The picture of a known status: codes 0 to 2, the locked codes, anything else.
int KnownPointPicture(int port, const std::string& kind, uint32_t word, uint32_t systemIndex) {
    const ReelPictureSet set = ReelPictures(systemIndex);
    const uint32_t code = PointCode(word);
    // Codes 3 to 15 and those above 17 stay PIC_NOT_FOUND.
    int picture = PIC_NOT_FOUND;
    if (code <= 2) {
        const int reel = code == 0 ? set.closed : code == 1 ? set.open : set.preOpen;
        // Port 3 of the signal kind with code 1 shows PIC_ERROR_ON; the same code on a reel kind
        // shows the set's open picture.
        if (!IsSignalKind(kind))
            picture = reel;
        else if (port == 4 && kind == kKindNoMeter)
            picture = PIC_OK_OFF;
        else if (port == 2)
            picture = code == 0 ? PIC_OK_OFF : PIC_OK_ON;
        else if (port == 3)
            picture = code == 0 ? PIC_ERROR_OFF : PIC_ERROR_ON;
        else if (port == 4)
            picture = code == 0 ? PIC_BOOST_OFF : PIC_BOOST_ON;
        else
            picture = reel;  // port 1 is always a reel
    } else if (code == 16 || code == 17) {
        picture = set.locked;
    }
    // A shorted word overrides every code, the unknown ones included.
    return PointShorted(word) ? set.shorted : picture;
}

}  // namespace

int PointPicture(int port, const std::string& kind, int state, uint32_t word,
                 uint32_t systemIndex) {
    // Only kKindSignals counts as a signal port here, so the no-meter kind gets the reel's offline
    // and not-found pictures.
    const bool signalPort = kind == kKindSignals;
    switch (state) {
        case controls::POLL_STARTING:
        case controls::POLL_NO_ENGINE:
            return !signalPort ? PIC_SERVER_OFFLINE
                   : port == 4 ? PIC_BOOST_OFFLINE
                               : PIC_SIGNAL_OFFLINE;
        case controls::POLL_NOT_FOUND:
            return !signalPort ? PIC_NOT_FOUND
                   : port == 4 ? PIC_BOOST_NOT_FOUND
                               : PIC_SIGNAL_NOT_FOUND;
        default:
            return KnownPointPicture(port, kind, word, systemIndex);
    }
}

QSize ReelControlSize(int picture) {
    // Connector-group pictures take a control 36 pixels wide; all others take 40.
    return IsConnectorGroupPicture(picture) ? QSize(36, 60) : QSize(40, 60);
}

int KeypadDialogsFor(int picture, uint32_t systemIndex) {
    const ReelPictureSet set = ReelPictures(systemIndex);
    // The picture is compared with the colour set of this system index only, so a picture from
    // another set gives 0.
    if (picture == set.closed || picture == set.shorted) return 1;
    if (picture == set.open) return 2;
    return 0;
}

std::vector<MenuEntry> ReelMenu(int picture, const std::string& rpName) {
    using K = MenuEntry::Kind;
    // Offline and not-found pictures get no menu; the RC and RE group pictures get Host Properties
    // without Properties.
    if (picture == PIC_NOT_FOUND || picture == PIC_SERVER_OFFLINE || picture == PIC_GROUP_OFFLINE ||
        picture == PIC_GROUP_NOT_FOUND)
        return {};
    std::vector<MenuEntry> menu{{K::Command, CMD_HOST_PROPERTIES, "Host Properties"}};
    if (picture != PIC_GROUP_RC && picture != PIC_GROUP_RE) {
        menu.push_back(MenuEntry::Separator());
        menu.push_back({K::Command, CMD_PROPERTIES, "Properties"});
    }
    // Only this data source name adds Change Address and Reboot Module.
    if (rpName == "KVNX310") {
        menu.push_back(MenuEntry::Separator());
        menu.push_back({K::ChangeAddress, CMD_CHANGE_ADDRESS, "Change Address"});
        menu.push_back(MenuEntry::Separator());
        menu.push_back({K::Reboot, CMD_REBOOT_MODULE, "Reboot Module"});
    }
    return menu;
}

ReelChange CReelStatus::Apply(int port, const std::string& kind, int state,
                              const platform::ModuleStatusWords& words, uint32_t systemIndex) {
    // Only a known status may flip the meter lock; starting, no engine and not found leave it as
    // it was.
    const bool known = state == controls::POLL_CHANGED || state == controls::POLL_UNCHANGED;
    bool lockChanged = false;
    if (port >= 1 && port <= 4) {
        const uint32_t word = words.word[port - 1];
        if (known && MeterLocked(word) != meterLock_) {
            meterLock_ = !meterLock_;
            lockChanged = true;
        }
        picture_ = PointPicture(port, kind, state, word, systemIndex);
    } else if (port == kPortGroupRC || port == kPortGroupRE) {
        const bool rc = port == kPortGroupRC;
        if (state == controls::POLL_STARTING || state == controls::POLL_NO_ENGINE) {
            picture_ = PIC_GROUP_OFFLINE;
        } else if (state == controls::POLL_NOT_FOUND) {
            picture_ = PIC_GROUP_NOT_FOUND;
        } else {
            // Both group ports read word 3, point 4's word; each keeps its own inputs and
            // last-seen value.
            uint8_t& inputs = rc ? rc_ : re_;
            uint8_t& last = rc ? rcLast_ : reLast_;
            inputs = rc ? GroupRCInputs(words.word[3]) : GroupREInputs(words.word[3]);
            if (inputs != last) {
                last = inputs;
                picture_ = rc ? PIC_GROUP_RC_CHANGED : PIC_GROUP_RE_CHANGED;
            } else {
                picture_ = rc ? PIC_GROUP_RC : PIC_GROUP_RE;
            }
        }
    } else {
        return REEL_UNCHANGED;  // any other port keeps its picture for good
    }
    // A new picture with the same id but a flipped meter lock still asks for a redraw. For port
    // 13, a change of inputs makes picture_ 269; it differs from the stored 267, so 269 is stored
    // and 267 is returned with REEL_NEW_PICTURE. The next poll with the same inputs gives 267,
    // which differs from the stored 269, so it returns REEL_NEW_PICTURE again. A third poll
    // returns REEL_UNCHANGED.
    if (picture_ == previous_.load()) return lockChanged ? REEL_REDRAW : REEL_UNCHANGED;
    previous_.store(picture_);
    // A change of the inputs passes through its own id, so that it always redraws.
    if (picture_ == PIC_GROUP_RC_CHANGED) picture_ = PIC_GROUP_RC;
    if (picture_ == PIC_GROUP_RE_CHANGED) picture_ = PIC_GROUP_RE;
    return REEL_NEW_PICTURE;
}

}  // namespace hose
