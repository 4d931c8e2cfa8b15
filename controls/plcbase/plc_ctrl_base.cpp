/*
 * Implements the control that the PLC I/O and tank monitor libraries share. Construction reads the
 * library's settings and connects four timers to OnTimer, and SetPort restarts those timers
 * through the subclass's StartTimers. OnStatus turns each poll state into a picture, and it
 * resizes and redraws the control only when the picture id changes. Timer 0 reads the analogue
 * values from the engine's properties text, and timer 1 reads the port's identity items over the
 * bus and then stops itself; the other timers beep for the current picture. The context menu and
 * OnCommand open the host and port property dialogs with the module's address, server and type.
 */
#include "controls/plcbase/plc_ctrl_base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "controls/framework/control_ini.h"
#include "controls/framework/module_menu.h"
#include "controls/plcdialogs/host_properties_dlg.h"
#include "controls/plcdialogs/port_properties_dlg.h"
#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "engineclient/request_frame.h"
#include "platform/com/task_memory.h"
#include "platform/ui/message_box.h"

namespace controls {
namespace {

// Menu item numbers handled by ReadIdentity. Any other item in the library's identity list is
// still sent, but its reply is ignored.
constexpr int kFlagsItem = 1;
constexpr int kMaximumItem = 6;
constexpr int kNameItem = 8;
constexpr int kPartNumberItem = 9;

// Takes up to 16 bytes of a reply body as text and stops at the first NUL. A length of 0 gives an
// empty string without reading the body.
std::string Text16(const uint8_t* body, size_t length) {
    const auto* text = reinterpret_cast<const char*>(body);
    return std::string(text, strnlen(text, std::min<size_t>(length, 16)));
}

}  // namespace

CPlcCtrlBase::CPlcCtrlBase(QWidget* parent, const Library& library)
    : CModuleCtrlBase(parent),
      values_(library.initialValues),
      maximum_(library.initialMaximum),
      library_(library),
      bitmapId_(library.initialBitmap) {
    // Every construction reads the settings again for all controls of the library.
    ReadPlcSettings(library.settingsSection, library.alMinimumMs);
    // Each timer's index is captured by value, so one handler serves all four timers and OnTimer
    // dispatches on that index.
    for (size_t i = 0; i < timers_.size(); ++i)
        connect(&timers_[i], &QTimer::timeout, this, [this, i] { OnTimer(static_cast<int>(i)); });
    SetUpToolTips(library.creationSize);
}

// Every timer is stopped first, so a port change cannot leave the old port's timers running beside
// the new ones.
void CPlcCtrlBase::SetPort(int16_t port) {
    CModuleCtrlBase::SetPort(port);
    for (QTimer& t : timers_) t.stop();
    StartTimers(port);
}

void CPlcCtrlBase::StartTimer(int timer, int ms) {
    // at() throws std::out_of_range for a timer outside 0..3 rather than touching memory past the
    // array.
    timers_.at(static_cast<size_t>(timer)).start(ms);
}

void CPlcCtrlBase::OnStatus(int state) {
    // PictureFor may update the values it depends on, such as the connector inputs, so it runs on
    // every state even when the picture stays the same.
    bitmapId_ = PictureFor(state);
    // previousBitmapId_ keeps the id from before the connector substitution below, so a change id
    // and the plain group id that follows it compare as different pictures.
    if (bitmapId_ != previousBitmapId_) {
        previousBitmapId_ = bitmapId_;
        // A change of the connector inputs shows the group's own picture,
        // and the next state (the same inputs) draws it once more.
        if (bitmapId_ == library_.changeRc) bitmapId_ = kConnectorRc;
        if (bitmapId_ == library_.changeRe) bitmapId_ = kConnectorRe;
        // A picture with no size of its own keeps the control's current size.
        if (const auto size = SizeFor(bitmapId_)) setFixedSize(*size);
        Redraw();
    }
    // Runs for every state, whether or not the picture changed.
    AfterStatus();
}

void CPlcCtrlBase::Serialize(platform::CArchive& archive) {
    SerializeClassRecord(archive, library_.className);
}

std::vector<MenuEntry> CPlcCtrlBase::ContextMenuEntries() {
    // A withheld picture gives no menu at all.
    if (MenuWithheld(bitmapId_)) return {};
    using K = MenuEntry::Kind;
    std::vector<MenuEntry> entries{{K::Command, ID_HOST_PROPERTIES, "Host Properties"},
                                   MenuEntry::Separator()};
    // A connector group has no channel of its own.
    if (bitmapId_ != kConnectorRc && bitmapId_ != kConnectorRe) {
        entries.push_back({K::Command, ID_PORT_PROPERTIES, "Properties"});
        entries.push_back(MenuEntry::Separator());
    }
    // OnCommand acts only on the two properties ids; this entry and the reboot entry carry their
    // own kinds instead.
    entries.push_back({K::ChangeAddress, ID_CHANGE_ADDRESS, "Change Address"});
    entries.push_back(MenuEntry::Separator());
    entries.push_back({K::Reboot, ID_REBOOT_MODULE, "Reboot Module"});
    return entries;
}

void CPlcCtrlBase::OnCommand(int id) {
    if (id == ID_PORT_PROPERTIES) {
        CPortPropertiesDlg dialog(this, library_.library);
        dialog.address = Address();
        // Ports map onto channel indexes 0..3; for example, port 6 gives (6 - 1) & 3 = 1, the
        // second channel.
        dialog.channelIndex = (Port() - 1) & 3;
        dialog.moduleType = RPName();
        dialog.serverName = ServerName();
        dialog.DoModal();
    } else if (id == ID_HOST_PROPERTIES) {
        CHostPropertiesDlg dialog(this, library_.library);
        dialog.serverName = ServerName();
        dialog.address = Address();
        dialog.moduleType = RPName();
        dialog.DoModal();
    }
}

FrameworkDialogs CPlcCtrlBase::DialogSpec() const {
    return PlcFrameworkDialogs(library_.library);
}

const QImage* CPlcCtrlBase::CurrentBitmap() const {
    return Picture(bitmapId_);
}

QString CPlcCtrlBase::ToolTipText() const {
    return ToolTipFor(bitmapId_);
}

// Timers 0 and 1 read values from the engine. Any other timer only beeps, and only when the
// subclass gives a beep for the current picture and sound is on.
void CPlcCtrlBase::OnTimer(int timer) {
    if (timer == TIMER_ANALOGUE) {
        ReadAnalogueValues();
    } else if (timer == TIMER_IDENTITY) {
        ReadIdentity();
    } else if (const auto beep = BeepFor(timer, bitmapId_); beep && Settings().sound) {
        platform::Beep(*beep);
    }
}

void CPlcCtrlBase::ReadAnalogueValues() {
    // The first tick may come early (the tank monitor's); then the update time.
    StartTimer(TIMER_ANALOGUE, Settings().alUpdateMs);
    ComPtr<IEngineProperties> properties =
        ConnectEngineProperties(ServerName().c_str(), SystemIniPath());
    // Without an engine the values and the picture stay as they were, and the restarted timer
    // tries again on its next tick.
    if (!properties) return;
    char* text = nullptr;
    const HRESULT hr = properties->GetProperties("*", &text);
    if (SUCCEEDED(hr) && text)
        ApplyProperties(text, static_cast<uint32_t>(Address()), Port(), values_);
    // Runs whether or not GetProperties succeeded.
    platform::TaskFree(text);
    // Only a change of the percent redraws the control; a change in rv, sv or v alone does not.
    if (values_.p != drawnPercent_) {
        drawnPercent_ = values_.p;
        Redraw();
    }
}

void CPlcCtrlBase::ReadIdentity() {
    ComPtr<IEngineLink> link = ConnectEngine(ServerName().c_str(), SystemIniPath());
    // A failed connection stops timer 1, unlike a failed reply, which leaves the timer running.
    if (!link) {
        timers_[TIMER_IDENTITY].stop();  // for good
        return;
    }
    // The menu code is channel * 256 + item, with channel 1..4. For example, port 7 and item 8
    // give ((6 & 3) + 1) * 256 + 8 = 776.
    const int channel = ((Port() - 1) & 3) + 1;
    for (int item : library_.identityItems) {
        // The buffers are zeroed, so a short reply reads as zeros and NULs rather than stale stack
        // bytes.
        uint8_t reply[kReplyBufferSize] = {};
        if (SendBusCommand(link.Get(), static_cast<uint16_t>(Address()),
                           static_cast<uint16_t>(channel * 256 + item), CMD_READ_SETTING, 0,
                           reply) != MODULE_OK)
            return;  // the next tick reads them all again
        uint8_t body[kReplyBufferSize] = {};
        const size_t length = ReplyBodyOf(reply, body);
        if (item == kFlagsItem) {
            flags_ = 0;
            // Reads the bytes little-endian: body bytes 0..3 become bits 0..31, and a shorter body
            // leaves the upper bytes zero. For example, the bytes 05 01 give 0x105.
            for (size_t i = 0; i < 4 && i < length; ++i)
                flags_ |= static_cast<uint32_t>(body[i]) << (8 * i);
        } else if (item == kMaximumItem) {
            // As the module shows it, read back as a number.
            maximum_ =
                std::strtod(MenuFloatText(body, std::min<size_t>(length, 16)).c_str(), nullptr);
        } else if (item == kNameItem) {
            name_ = Text16(body, length);
        } else if (item == kPartNumberItem) {
            partNumber_ = Text16(body, length);
        }
    }
    // Reached only when every item replied. The identity then stays fixed until timer 1 is started
    // again.
    timers_[TIMER_IDENTITY].stop();
}

}  // namespace controls
