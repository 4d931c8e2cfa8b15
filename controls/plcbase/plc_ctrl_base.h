// What the PLC I/O control (DIO310) and the tank monitor control (VTR310)
// share: the picture chosen on every poll state and the size and redraw that
// follow a new picture, the connector groups, the analogue values read from
// the engine's properties text (timer 0), a port's identity read from its
// menu (timer 1), the warning beeps (timers 2 and 3), the tooltip, the
// context menu with the host and port properties, and the library's
// framework dialogs. Each library gives its pictures, sizes and texts.
#pragma once

#include <QTimer>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "controls/framework/module_ctrl_base.h"
#include "controls/plcbase/plc_properties.h"
#include "controls/plcbase/plc_settings.h"
#include "controls/plcbase/plc_status.h"
#include "controls/plcdialogs/plc_library.h"

namespace controls {

// The control's timers.
enum PlcTimer {
    TIMER_ANALOGUE = 0,    // the analogue values of the properties text
    TIMER_IDENTITY = 1,    // name, part number, maximum (and flags) from the menu
    TIMER_LEVEL_BEEP = 2,  // level sensors (tank monitor)
    TIMER_ANALOGUE_BEEP = 3,
};

// Context menu commands.
constexpr int ID_PORT_PROPERTIES = 101;
constexpr int ID_CHANGE_ADDRESS = 102;
constexpr int ID_HOST_PROPERTIES = 103;
constexpr int ID_REBOOT_MODULE = 104;

class CPlcCtrlBase : public CModuleCtrlBase {
public:
    // The library's fixed parts.
    struct Library {
        PlcLibrary library;
        const char* className;        // the run-time class its state records
        const char* settingsSection;  // "DIO310" / "VTR310"
        int alMinimumMs;
        int initialBitmap;
        QSize creationSize;
        int changeRc;  // the ids of a change of the connector inputs
        int changeRe;
        std::vector<int> identityItems;  // menu items read by timer 1
        AnalogueValues initialValues;
        double initialMaximum;
    };

    CPlcCtrlBase(QWidget* parent, const Library& library);

    // Stores the port and starts the port's timers (a second call starts
    // them again rather than adding more).
    void SetPort(int16_t port) override;
    void OnStatus(int state) override;
    // The state in a layout: the class record only.
    void Serialize(platform::CArchive& archive) override;
    std::vector<MenuEntry> ContextMenuEntries() override;
    void OnCommand(int id) override;
    FrameworkDialogs DialogSpec() const override;
    const QImage* CurrentBitmap() const override;
    QString ToolTipText() const override;

    // A timer's tick (the timers call it; so can tests).
    void OnTimer(int timer);
    bool TimerActive(int timer) const { return timers_.at(static_cast<size_t>(timer)).isActive(); }
    int TimerInterval(int timer) const { return timers_.at(static_cast<size_t>(timer)).interval(); }

    int BitmapId() const { return bitmapId_; }
    // rv, sv, v and p: alert (reorder), stop, value (stock) and percent.
    const AnalogueValues& Values() const { return values_; }
    double Maximum() const { return maximum_; }    // menu item 6
    uint32_t PortFlags() const { return flags_; }  // menu item 1 (PLC)
    const std::string& Name() const { return name_; }
    const std::string& PartNumber() const { return partNumber_; }
    // The library's settings as the last construction read them.
    PlcSettings Settings() const { return CurrentPlcSettings(); }

protected:
    // The picture for a poll state (ports outside 1..14 keep theirs); it may
    // change the values it depends on.
    virtual int PictureFor(int state) = 0;
    // The size a new picture gives the control, if it sets one.
    virtual std::optional<QSize> SizeFor(int id) const = 0;
    virtual bool MenuWithheld(int id) const = 0;
    // The beep a timer's tick gives for a picture, if any.
    virtual std::optional<unsigned> BeepFor(int timer, int id) const = 0;
    // Starts the timers of a port.
    virtual void StartTimers(int port) = 0;
    virtual const QImage* Picture(int id) const = 0;
    virtual QString ToolTipFor(int id) const = 0;
    // After each state, once a new picture has been taken.
    virtual void AfterStatus() {}

    void StartTimer(int timer, int ms);
    void Redraw() { InvalidateInParent(); }
    const ConnectorInputs& Inputs() const { return inputs_; }

    AnalogueValues values_;
    double maximum_;
    uint32_t flags_ = 0;
    std::string name_;
    std::string partNumber_;
    double drawnPercent_ = 100.0;
    ConnectorInputs inputs_;

private:
    void ReadAnalogueValues();
    void ReadIdentity();

    Library library_;
    int bitmapId_;
    int previousBitmapId_ = 0;
    std::array<QTimer, 4> timers_;
};

}  // namespace controls
