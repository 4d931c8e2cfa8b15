// The PLC I/O control: one port of a DIO310 or DIO410 module, an output, an
// input group, an analogue input drawn as a bar with coloured zones, or an
// optional connector group.
#pragma once

#include "controls/DIO310/dio310_pictures.h"
#include "controls/plcbase/plc_ctrl_base.h"

namespace controls {

inline constexpr char kDio310Clsid[] = "{D5766985-CD87-4086-BF4C-AFEA778E9DA0}";
inline constexpr char kDio310ProgId[] = "Dio310.Dio310Ctrl.1";
inline constexpr char kDio310ClassName[] = "CDio310Ctrl";

class CDio310Ctrl : public CPlcCtrlBase {
public:
    explicit CDio310Ctrl(QWidget* parent = nullptr);

    bool ReversedZones() const { return reversed_; }
    bool IntervalMode() const { return interval_; }
    const Zones& CurrentZones() const { return zones_; }

protected:
    int PictureFor(int state) override;
    std::optional<QSize> SizeFor(int id) const override;
    bool MenuWithheld(int id) const override;
    std::optional<unsigned> BeepFor(int timer, int id) const override;
    void StartTimers(int port) override;
    const QImage* Picture(int id) const override;
    QString ToolTipFor(int id) const override;
    void AfterStatus() override;
    void OnDraw(QPainter& painter) override;

private:
    void DrawAnalogue(QPainter& painter, int n, bool zones);

    bool reversed_ = false;
    bool interval_ = false;
    Zones zones_{};
    double drawnMaximum_ = 0;
    double drawnAlert_ = 0;
    double drawnStop_ = 0;
};

}  // namespace controls
