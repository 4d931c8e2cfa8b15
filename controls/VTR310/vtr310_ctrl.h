// The tank monitor control: one port of a VTR310 or VTR410 module, a pump, a
// discrete level sensor, an analogue level sensor drawn as a tank with its
// level, or an optional connector group.
#pragma once

#include "controls/VTR310/vtr310_pictures.h"
#include "controls/plcbase/plc_ctrl_base.h"

namespace controls {

inline constexpr char kVtr310Clsid[] = "{9D9C8150-78EE-40F0-9EBE-0EEDF28FCA6B}";
inline constexpr char kVtr310ProgId[] = "VTR310.Vtr310Ctrl.1";
inline constexpr char kVtr310ClassName[] = "CVtr310Ctrl";

class CVtr310Ctrl : public CPlcCtrlBase {
public:
    explicit CVtr310Ctrl(QWidget* parent = nullptr);

    bool WasteTank() const { return waste_; }

protected:
    int PictureFor(int state) override;
    std::optional<QSize> SizeFor(int id) const override;
    bool MenuWithheld(int id) const override;
    std::optional<unsigned> BeepFor(int timer, int id) const override;
    void StartTimers(int port) override;
    const QImage* Picture(int id) const override;
    QString ToolTipFor(int id) const override;
    void OnDraw(QPainter& painter) override;

private:
    bool waste_ = false;
};

}  // namespace controls
