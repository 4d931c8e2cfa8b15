/*
 * Draws one port of a reel host and routes the framework's events for it. The poll thread calls
 * OnPoll, which has config_ read the point's settings through the engine and ask status_ for a
 * redraw. OnStatus passes each poll state to status_, together with config_'s kind and the last
 * status words, and status_ picks the picture. Drawing, the menu, the tooltip and the double click
 * all key off that picture. The destructor stops polling before config_ and status_ go away.
 */
#include "controls/HOSE310/hose310_ctrl.h"

#include <QMouseEvent>
#include <QPainter>

#include "brand/brand.h"
#include "controls/HOSE310/pc_keypad_dlg.h"
#include "controls/HOSE310/reel_host_properties_dlg.h"
#include "controls/HOSE310/reel_pictures.h"
#include "controls/HOSE310/reel_properties_dlg.h"
#include "controls/framework/colorref.h"
#include "controls/framework/control_drawing.h"

namespace hose {
namespace {

constexpr controls::COLORREF kMeterLockColour = 0x806EFF;
// The keypad's selector puts the port in the high byte and the page in the low byte: port 3 opens
// page 0x0320 first and 0x0340 second.
constexpr uint32_t kFirstKeypadPage = 0x20;
constexpr uint32_t kSecondKeypadPage = 0x40;  // after STOP on an open reel

// Pads to at least four upper-case hex digits: 0x1A5 gives "01A5". Larger values keep all their
// digits.
QString Hex4(uint32_t value) {
    return QString("%1").arg(value, 4, 16, QChar('0')).toUpper();
}

}  // namespace

CHose310Ctrl::CHose310Ctrl(QWidget* parent) : CModuleCtrlBase(parent) {
    SetUpToolTips(QSize(40, 60));
}

CHose310Ctrl::~CHose310Ctrl() {
    // OnPoll reads into config_ and status_, which go before the base's last stop.
    StopPollThread();
}

void CHose310Ctrl::OnPoll(IEngineLink* engine, int cycle) {
    config_.Poll(engine, static_cast<uint32_t>(Address()), Port(), cycle,
                 [this] { status_.RequestRedraw(); });
}

void CHose310Ctrl::OnStatus(int state) {
    // REEL_UNCHANGED repaints nothing. REEL_NEW_PICTURE resizes the control to the new picture
    // before the repaint, and any other change only repaints.
    const ReelChange change =
        status_.Apply(Port(), config_.Kind(), state, LastStatus(), BrandGetSystemIndex());
    if (change == REEL_UNCHANGED) return;
    if (change == REEL_NEW_PICTURE) setFixedSize(ReelControlSize(status_.Picture()));
    InvalidateInParent();
}

void CHose310Ctrl::Serialize(platform::CArchive& archive) {
    SerializeClassRecord(archive, kHose310Class);
}

std::vector<controls::MenuEntry> CHose310Ctrl::ContextMenuEntries() {
    return ReelMenu(status_.Picture(), RPName());
}

void CHose310Ctrl::OnCommand(int id) {
    // Each dialog gets the server, address and module type. The point's dialog also gets the port
    // and the meter lock as 0 or 1. The dialog's result is not used.
    if (id == CMD_HOST_PROPERTIES) {
        CReelHostPropertiesDlg dialog(this);
        dialog.address = static_cast<uint32_t>(Address());
        dialog.serverName = ServerName();
        dialog.moduleType = RPName();
        dialog.DoModal();
    } else if (id == CMD_PROPERTIES) {
        CReelPropertiesDlg dialog(this);
        dialog.serverName = ServerName();
        dialog.address = static_cast<uint32_t>(Address());
        dialog.moduleType = RPName();
        dialog.port = Port();
        dialog.meterLock = status_.MeterLock() ? 1 : 0;
        dialog.DoModal();
    }
}

controls::FrameworkDialogs CHose310Ctrl::DialogSpec() const {
    return ReelFrameworkDialogs();
}

// The address change accepts 0x1000 to 0x1999. The reboot box's size is given in dialog units.
controls::FrameworkDialogs ReelFrameworkDialogs() {
    controls::FrameworkDialogs spec;
    spec.changeAddress.resourceId = 206;
    spec.changeAddress.lowest = 0x1000;
    spec.changeAddress.highest = 0x1999;
    spec.reboot.resourceId = 244;
    spec.reboot.caption = "Reeboot module ?";
    spec.reboot.widthUnits = 186;
    spec.reboot.heightUnits = 47;
    return spec;
}

const QImage* CHose310Ctrl::CurrentBitmap() const {
    return &ReelPicture(status_.Picture());
}

QString CHose310Ctrl::ToolTipText() const {
    return ReelToolTip(status_.Picture());
}

void CHose310Ctrl::OnLButtonDblClk() {
    // KeypadDialogsFor gives 0 for no keypad, 1 for the first page only, or 2 for a second page
    // that opens only when the first run ends with STOP.
    const int dialogs = KeypadDialogsFor(status_.Picture(), BrandGetSystemIndex());
    if (dialogs == 0) return;
    const auto port = static_cast<uint32_t>(Port());
    const auto address = static_cast<uint32_t>(Address());
    int result = 0;
    {
        PcKeypadDlg keypad(this);
        result = keypad.Run(ServerName(), address, port << 8 | kFirstKeypadPage);
    }
    if (dialogs == 2 && result == kKeypadStop) {
        PcKeypadDlg keypad(this);
        keypad.Run(ServerName(), address, port << 8 | kSecondKeypadPage);
    }
}

void CHose310Ctrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) OnLButtonDblClk();
    // The base handler still runs after the keypad closes.
    CModuleCtrlBase::mouseDoubleClickEvent(event);
}

void CHose310Ctrl::OnDraw(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (IsConnectorGroupPicture(status_.Picture()))
        DrawConnectorGroup(painter);
    else
        DrawPoint(painter);
}

void CHose310Ctrl::DrawPoint(QPainter& painter) {
    const auto reel = config_.ReelNumber();
    const auto colour = config_.Colour();
    // The tank's colour shows through the picture's window.
    if (colour && reel && *reel != 0 && config_.TankNumber()) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(controls::ColorFromRef(*colour));
        painter.drawRect(5, 35, 7, 7);
        painter.setBrush(Qt::NoBrush);
    }
    controls::DrawTransparentBitmap(painter, ReelPicture(status_.Picture()), 0, 0);
    painter.setPen(Qt::black);
    painter.setFont(controls::ControlFont("Arial", 6));
    // The label is "port/address": port 2 at 0x1234 reads "2/1234".
    controls::DrawTextAt(painter, 9, 7,
                         QString("%1/%2").arg(Port()).arg(Hex4(static_cast<uint32_t>(Address()))));
    // A reel number of 0 is not printed.
    if (reel && *reel != 0) {
        painter.setFont(controls::ControlFont("Arial", 8));
        controls::DrawTextAt(painter, 0, 45, QString::number(static_cast<int32_t>(*reel)));
    }
    if (status_.MeterLock()) {
        painter.setFont(controls::ControlFont("Arial", 6));
        painter.setPen(controls::ColorFromRef(kMeterLockColour));
        controls::DrawTextAt(painter, 20, 19, "L");
    }
}

void CHose310Ctrl::DrawConnectorGroup(QPainter& painter) {
    const int picture = status_.Picture();
    controls::DrawTransparentBitmap(painter, ReelPicture(PIC_GROUP_BACKGROUND), 0, 0);
    painter.setFont(controls::ControlPixelFont("Arial", 9, QFont::Bold));
    painter.setPen(Qt::black);
    controls::DrawTextAt(painter, 19, 4, "0");
    controls::DrawTextAt(painter, 19, 24, "1");
    controls::DrawTextAt(painter, 19, 44, "2");
    QString name;
    // An offline or not-found group gets its overlay and no name, so the side label reads like
    // "/1234".
    if (picture == PIC_GROUP_OFFLINE || picture == PIC_GROUP_NOT_FOUND) {
        controls::DrawTransparentBitmap(painter, ReelPicture(picture), 0, 0);
    } else {
        // Bits 0 to 2 of the group's inputs light rows 0 to 2: inputs 0b101 set rows 0 and 2 and
        // clear row 1.
        const uint8_t inputs = status_.GroupInputs(Port());
        const int tops[] = {3, 22, 41};
        for (int i = 0; i < 3; ++i)
            controls::DrawTransparentBitmap(
                painter, ReelPicture(inputs >> i & 1 ? PIC_INPUT_SET : PIC_INPUT_CLEAR), 2,
                tops[i]);
        name = picture == PIC_GROUP_RC ? "RC" : "RE";
    }
    // The label reads downwards along the right edge.
    painter.save();
    // After the translate and the 90-degree turn, text drawn at (0,0) starts at (36,13) and runs
    // down the control.
    painter.translate(36, 13);
    painter.rotate(90);
    controls::DrawTextAt(painter, 0, 0,
                         QString("%1/%2").arg(name).arg(Hex4(static_cast<uint32_t>(Address()))));
    painter.restore();
}

}  // namespace hose
