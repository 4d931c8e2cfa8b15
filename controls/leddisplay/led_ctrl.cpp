/*
 * Draws one LED display control from its family's LedLibrary. The picture id follows the poll
 * state, and the lines come from the library's decoder applied to the last status bytes. OnStatus
 * repaints only when the picture id changes, and a changed status forces that by clearing the
 * remembered id. The tooltip, the context menu and the drawing all go by the current id, compared
 * against the family's offline, not-found and online ids.
 */
#include "controls/leddisplay/led_ctrl.h"

#include <QPainter>

#include "brand/brand.h"
#include "controls/framework/control_drawing.h"
#include "controls/leddisplay/led_presets_dlg.h"
#include "controls/leddisplay/led_properties_dlg.h"

namespace led {
namespace {

const QSize kControlSize(44, 60);
const QColor kLedRed(192, 0, 0);
const QChar kBullet(0x2022);

// The module's bytes as the window shows them: a byte that is no printable
// character lights nothing.
QString Shown(const std::string& line) {
    QString text;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        // Anything outside 0x20 to 0x7E becomes a space, so "12\x01" shows as "12 " and keeps its
        // width.
        text += u >= 0x20 && u < 0x7F ? QChar(u) : QChar(' ');
    }
    return text;
}

void DrawRightAligned(QPainter& painter, int right, int top, const QString& text) {
    // Measures with the painter's current font, so the font must be set before the call; the text
    // then ends at `right`.
    controls::DrawTextAt(painter, right - QFontMetrics(painter.font()).horizontalAdvance(text), top,
                         text);
}

}  // namespace

CLedCtrl::CLedCtrl(QWidget* parent, const LedLibrary& library)
    : CModuleCtrlBase(parent), library_(library), bitmap_(PictureIdsOf(library.family).offline) {
    SetUpToolTips(kControlSize);
}

LedTexts CLedCtrl::Texts() const {
    return library_.decode(LedStatusBytes(LastStatus()));
}

void CLedCtrl::OnStatus(int state) {
    const LedPictureIds& ids = PictureIdsOf(library_.family);
    switch (state) {
        case controls::POLL_NO_ENGINE:
            bitmap_ = ids.offline;
            break;
        case controls::POLL_NOT_FOUND:
            bitmap_ = ids.notFound;
            break;
        case controls::POLL_CHANGED:
            // New words: the lines are redrawn even when the picture stays.
            previousBitmap_ = 0;
            // The online picture depends on the system index: indexes 1 to 3 pick their own
            // housing, and any other index picks the fourth.
            bitmap_ = OnlinePictureId(library_.family, BrandGetSystemIndex());
            break;
        case controls::POLL_UNCHANGED:
            bitmap_ = OnlinePictureId(library_.family, BrandGetSystemIndex());
            break;
        default:
            // Any other poll state leaves the picture and the screen as they are.
            return;
    }
    if (bitmap_ == previousBitmap_) return;
    previousBitmap_ = bitmap_;
    InvalidateInParent();
}

void CLedCtrl::Serialize(platform::CArchive& archive) {
    SerializeClassRecord(archive, library_.className);
}

const QImage* CLedCtrl::CurrentBitmap() const {
    return &LedPicture(library_.family, bitmap_);
}

QString CLedCtrl::ToolTipText() const {
    const LedPictureIds& ids = PictureIdsOf(library_.family);
    if (bitmap_ == ids.offline) return "Server is offline";
    if (bitmap_ == ids.notFound) return library_.notFoundTip;
    // Each of the four online ids, one per housing, gives the same online tip.
    for (int online : ids.online)
        if (bitmap_ == online) return library_.onlineTip;
    // Empty for an id that is none of the family's.
    return {};
}

void CLedCtrl::OnDraw(QPainter& painter) {
    controls::DrawTransparentBitmap(painter, LedPicture(library_.family, bitmap_), 0, 0);
    painter.setFont(controls::ControlFont("Arial", 6));
    painter.setPen(Qt::black);
    controls::DrawTextAt(painter, 15, 8,
                         QString::number(static_cast<uint32_t>(Address()), 16).toUpper());
    const LedTexts texts = Texts();
    painter.setPen(kLedRed);
    painter.setFont(controls::ControlPixelFont("Ariel", 11, QFont::Bold));
    DrawRightAligned(painter, 40, 26, Shown(texts.main));
    painter.setFont(controls::ControlPixelFont("Arial", library_.secondLineHeight, QFont::Black));
    DrawRightAligned(painter, library_.secondLineAt.x(), library_.secondLineAt.y(),
                     Shown(texts.second));
    painter.setFont(controls::ControlPixelFont("Symbol", 6, QFont::Black));
    // The mark is drawn in the same right-aligned place whether it is lit or not.
    DrawRightAligned(painter, 40, 20, texts.bullet ? QString(kBullet) : QString(" "));
}

std::vector<controls::MenuEntry> CLedCtrl::ContextMenuEntries() {
    // Nothing to offer for a display that is not there or an engine that is not.
    const LedPictureIds& ids = PictureIdsOf(library_.family);
    // An empty list offers no menu at all.
    if (bitmap_ == ids.offline || bitmap_ == ids.notFound) return {};
    using K = controls::MenuEntry::Kind;
    std::vector<controls::MenuEntry> entries{
        {K::Command, kCmdProperties, "Properties"},
        controls::MenuEntry::Separator(),
        {K::ChangeAddress, kCmdChangeAddress, "Change Address"},
        controls::MenuEntry::Separator()};
    if (library_.presets) {
        entries.push_back({K::Command, kCmdPresets, "Manage Presets"});
        entries.push_back(controls::MenuEntry::Separator());
    }
    entries.push_back({K::Reboot, kCmdReboot, "Reboot Module"});
    return entries;
}

void CLedCtrl::OnCommand(int id) {
    if (id == kCmdProperties) {
        CLedPropertiesDlg dialog(this, library_.family);
        RunSettingsDialog(dialog);
    } else if (id == kCmdPresets && library_.presets) {
        CLedPresetsDlg dialog(this);
        RunSettingsDialog(dialog);
    }
}

controls::FrameworkDialogs CLedCtrl::DialogSpec() const {
    controls::FrameworkDialogs spec;
    spec.changeAddress.resourceId = 206;
    spec.changeAddress.lowest = library_.lowestAddress;
    spec.changeAddress.highest = library_.highestAddress;
    // The displays restart when 2 is written to their menu entry 0x0803.
    spec.reboot.resourceId = 208;
    spec.reboot.widthUnits = 187;
    spec.reboot.heightUnits = 47;
    spec.reboot.selector = 0x0803;
    spec.reboot.command = 0x03;
    spec.reboot.value = 2;
    return spec;
}

}  // namespace led
