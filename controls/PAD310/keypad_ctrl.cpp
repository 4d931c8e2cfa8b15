/*
 * Shows one keypad module as a picture whose id is held in bitmap_. OnStatus chooses that picture
 * from the poll state and, when the module answers, from the brand system index and the first two
 * status words. Drawing, the tooltip and CurrentBitmap all read bitmap_. The context menu is empty
 * while the picture is offline or not found. Its two own commands run the fast menu and properties
 * dialogs through RunSettingsDialog, and DialogSpec gives the framework's address-change and
 * reboot dialogs their resources and address range.
 */
#include "controls/PAD310/keypad_ctrl.h"

#include <QPainter>

#include "brand/brand.h"
#include "controls/PAD310/fast_menu_dlg.h"
#include "controls/PAD310/keypad_pictures.h"
#include "controls/PAD310/pad_properties_dlg.h"
#include "controls/framework/control_drawing.h"

namespace pad {
namespace {

// Applied as the fixed size whenever the picture changes.
const QSize kControlSize(35, 55);

}  // namespace

// previousBitmap_ starts at 0, so the first OnStatus redraws unless the picture it chooses has id
// 0.
CPAD310Ctrl::CPAD310Ctrl(QWidget* parent) : CModuleCtrlBase(parent), bitmap_(kPictureOffline) {
    SetUpToolTips(kControlSize);
}

void CPAD310Ctrl::OnStatus(int state) {
    switch (state) {
        case controls::POLL_STARTING:
        case controls::POLL_NO_ENGINE:
            bitmap_ = kPictureOffline;
            break;
        case controls::POLL_NOT_FOUND:
            bitmap_ = kPictureNotFound;
            break;
        case controls::POLL_CHANGED:
        case controls::POLL_UNCHANGED:
            bitmap_ =
                KeypadPictureId(BrandGetSystemIndex(), LastStatus().word[0], LastStatus().word[1]);
            break;
        // Other states leave the picture and the size as they are.
        default:
            return;
    }
    // Repeated polls that give the same picture cause no resize and no redraw.
    if (bitmap_ == previousBitmap_) return;
    previousBitmap_ = bitmap_;
    setFixedSize(kControlSize);
    InvalidateInParent();
}

void CPAD310Ctrl::Serialize(platform::CArchive& archive) {
    // Only the class record is archived; the control keeps no state of its own in the archive.
    SerializeClassRecord(archive, kPad310ClassName);
}

const QImage* CPAD310Ctrl::CurrentBitmap() const {
    return &KeypadPicture(bitmap_);
}

QString CPAD310Ctrl::ToolTipText() const {
    return KeypadToolTip(bitmap_);
}

void CPAD310Ctrl::OnDraw(QPainter& painter) {
    controls::DrawTransparentBitmap(painter, KeypadPicture(bitmap_), 0, 0);
    painter.setFont(controls::ControlFont("Arial", 6));
    painter.setPen(Qt::black);
    // The address is printed as uppercase hexadecimal without leading zeros: 0x3005 gives "3005",
    // and -1 becomes "FFFFFFFF" through the unsigned cast.
    controls::DrawTextAt(painter, 15, 8,
                         QString::number(static_cast<uint32_t>(Address()), 16).toUpper());
}

std::vector<controls::MenuEntry> CPAD310Ctrl::ContextMenuEntries() {
    // Nothing to offer for a keypad that is not there or an engine that is not.
    if (bitmap_ == kPictureOffline || bitmap_ == kPictureNotFound) return {};
    using K = controls::MenuEntry::Kind;
    // OnCommand handles only the two Command entries; the ChangeAddress and Reboot kinds go to the
    // framework, which uses DialogSpec.
    return {{K::Command, kCmdEditFastMenu, "Edit Fast Menu"},
            {K::Command, kCmdProperties, "Properties"},
            controls::MenuEntry::Separator(),
            {K::ChangeAddress, kCmdChangeAddress, "Change Address"},
            controls::MenuEntry::Separator(),
            {K::Reboot, kCmdReboot, "Reboot Module"}};
}

void CPAD310Ctrl::OnCommand(int id) {
    // Any other id is ignored.
    if (id == kCmdEditFastMenu) {
        CFastMenuDlg dialog(this);
        RunSettingsDialog(dialog);
    } else if (id == kCmdProperties) {
        CPadPropertiesDlg dialog(this);
        RunSettingsDialog(dialog);
    }
}

controls::FrameworkDialogs CPAD310Ctrl::DialogSpec() const {
    controls::FrameworkDialogs spec;
    spec.changeAddress.resourceId = 206;
    // The address-change dialog accepts addresses from 0x3000 to 0x3999.
    spec.changeAddress.lowest = 0x3000;
    spec.changeAddress.highest = 0x3999;
    spec.reboot.resourceId = 222;
    return spec;
}

}  // namespace pad
