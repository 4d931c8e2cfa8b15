// The control that shows one keypad module: a picture of it idle, in use,
// with or without a device on its serial port, not found or without an
// engine, the module's address on it, and the context menu to its fast menu,
// its properties, the address change and the reboot.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "controls/framework/module_ctrl_base.h"

namespace pad {

inline constexpr char kPad310Clsid[] = "{C7B20FA5-A109-11D4-A4FF-00104B06BAA9}";
inline constexpr char kPad310ProgId[] = "PAD310.PAD310Ctrl.1";
inline constexpr char kPad310ClassName[] = "CPAD310Ctrl";

// Context-menu commands.
constexpr int kCmdEditFastMenu = 112;
constexpr int kCmdChangeAddress = 113;
constexpr int kCmdProperties = 114;
constexpr int kCmdReboot = 115;

class CPAD310Ctrl : public controls::CModuleCtrlBase {
public:
    explicit CPAD310Ctrl(QWidget* parent = nullptr);

    int CurrentBitmapId() const { return bitmap_; }

    void OnStatus(int state) override;
    void Serialize(platform::CArchive& archive) override;
    std::vector<controls::MenuEntry> ContextMenuEntries() override;
    void OnCommand(int id) override;
    controls::FrameworkDialogs DialogSpec() const override;
    const QImage* CurrentBitmap() const override;
    QString ToolTipText() const override;

protected:
    void OnDraw(QPainter& painter) override;

private:
    int bitmap_;
    int previousBitmap_ = 0;
};

}  // namespace pad
