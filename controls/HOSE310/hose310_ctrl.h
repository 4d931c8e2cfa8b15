// The reel control: one port of a reel host drawn in the monitor - a
// dispense point (ports 1 to 4) with its tank's colour and reel number, or
// one of the host's connector groups (13 RC, 14 RE) - with the point's and
// the host's settings, address change and reboot on its menu, and the PC
// keypad on a double click.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <string>
#include <vector>

#include "controls/HOSE310/reel_config.h"
#include "controls/HOSE310/reel_status.h"
#include "controls/framework/module_ctrl_base.h"

namespace hose {

inline constexpr char kHose310Clsid[] = "{43C4C6E5-0183-11D4-A4FF-00104B06BAA9}";
inline constexpr char kHose310ProgId[] = "HOSE310.Hose310Ctrl.1";
inline constexpr char kHose310Class[] = "CHose310Ctrl";

// The framework's dialogs as this library carries them.
controls::FrameworkDialogs ReelFrameworkDialogs();

class CHose310Ctrl : public controls::CModuleCtrlBase {
public:
    explicit CHose310Ctrl(QWidget* parent = nullptr);
    // Stops the poll thread while the point's settings it reads are still here.
    ~CHose310Ctrl() override;

    void OnPoll(IEngineLink* engine, int cycle) override;
    void OnStatus(int state) override;
    void Serialize(platform::CArchive& archive) override;
    std::vector<controls::MenuEntry> ContextMenuEntries() override;
    void OnCommand(int id) override;
    controls::FrameworkDialogs DialogSpec() const override;
    const QImage* CurrentBitmap() const override;
    QString ToolTipText() const override;

    // A double click on the picture: the PC keypad on a usable reel.
    void OnLButtonDblClk();

    int PictureId() const { return status_.Picture(); }
    const CReelConfig& Config() const { return config_; }

protected:
    void OnDraw(QPainter& painter) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void DrawConnectorGroup(QPainter& painter);
    void DrawPoint(QPainter& painter);

    CReelStatus status_;
    CReelConfig config_;
};

}  // namespace hose
