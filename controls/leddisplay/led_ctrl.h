// The control both LED display libraries build on: a picture of the display
// with the lines it shows decoded from the module's status words, the
// module's address, its tooltip, and the context menu to the display's
// properties, its presets (where the family has them), the address change
// and the restart through the display's own menu entry.
#pragma once

#include <QPoint>
#include <QString>
#include <vector>

#include "controls/framework/module_ctrl_base.h"
#include "controls/leddisplay/led_pictures.h"
#include "controls/leddisplay/led_texts.h"

namespace led {

// Context-menu commands.
constexpr int kCmdChangeAddress = 101;
constexpr int kCmdProperties = 102;
constexpr int kCmdReboot = 103;
constexpr int kCmdPresets = 104;

// What sets one family's control apart.
struct LedLibrary {
    LedFamily family;
    const char* className;
    LedTexts (*decode)(const StatusBytes&);
    QPoint secondLineAt;  // its right end and top
    int secondLineHeight;
    const char* onlineTip;
    const char* notFoundTip;
    uint32_t lowestAddress;
    uint32_t highestAddress;
    bool presets;  // offers "Manage Presets"
};

class CLedCtrl : public controls::CModuleCtrlBase {
public:
    CLedCtrl(QWidget* parent, const LedLibrary& library);

    int CurrentBitmapId() const { return bitmap_; }
    // The lines the control draws now, from the last status words.
    LedTexts Texts() const;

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
    const LedLibrary& library_;
    int bitmap_;
    int previousBitmap_ = 0;
};

}  // namespace led
