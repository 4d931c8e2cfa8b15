/*
 * Paints the pictures and texts that both PLC libraries draw with. Each picture starts as an image
 * filled with the key colour. CPictureBook paints each id once through its painter function and
 * keeps it in a mutex-guarded map, so repeated requests return the same image. All text uses one
 * bold Arial font, rotated about its cell's corner. A connector group is drawn as its frame and
 * input numbers, then either the not-found or offline overlay or one socket per input bit, and
 * finally its turned label.
 */
#include "controls/plcbase/plc_drawing.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/framework/control_drawing.h"

namespace controls {

// RGB32 has no alpha channel, so transparency rests only on the key colour that every unpainted
// pixel keeps.
QImage BlankPicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(kPictureKey);
    return picture;
}

void DrawNotFoundCross(QPainter& painter, QRect area) {
    painter.setPen(QPen(QColor(220, 30, 30), 2));
    painter.drawLine(area.topLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomLeft());
}

void DrawOfflineScreen(QPainter& painter, QRect area) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(QColor(128, 128, 128), Qt::Dense4Pattern));
    painter.drawRect(area);
}

const QImage* CPictureBook::Get(int id) {
    // The lock also covers painting, so two threads asking for the same new id paint it only once.
    std::lock_guard lock(mutex_);
    auto it = pictures_.find(id);
    // A new id is stored even when the painter returns a null image, so it is not painted again.
    // The returned pointer stays valid because std::map does not move its elements on insertion.
    if (it == pictures_.end()) it = pictures_.emplace(id, painter_(id)).first;
    return it->second.isNull() ? nullptr : &it->second;
}

namespace {

QFont PlcFont() {
    // Height -9: 9-pixel characters, which 7 points give at 96 dpi.
    return ControlFont("Arial", 7, QFont::Bold);
}

}  // namespace

void DrawPlcText(QPainter& painter, int x, int y, const QString& text, int escapement) {
    // save and restore keep the font, pen, background mode and transform from carrying over into
    // the caller's later drawing.
    painter.save();
    painter.setFont(PlcFont());
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.translate(x, y);
    // Qt rotates clockwise for positive angles, so the escapement is negated; an escapement of 900
    // becomes -90 degrees and the text reads upwards.
    painter.rotate(-escapement / 10.0);
    DrawTextAt(painter, 0, 0, text);
    painter.restore();
}

int PlcTextWidth(const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(PlcFont()).horizontalAdvance(text)));
}

double HeldPercent(double percent) {
    constexpr double kEnd = 1000.0;
    // NaN would pass through std::clamp unchanged, because both of its comparisons are false, so
    // it is caught here first.
    if (std::isnan(percent)) return 0;
    return std::clamp(percent, -kEnd, kEnd);
}

int RoundedPercent(double percent) {
    // For example, 2.5 gives 3, -2.5 gives -3 and 1e9 gives 1000.
    return static_cast<int>(std::lround(HeldPercent(percent)));
}

QString PortLabel(int number, int32_t address) {
    char text[32];
    // The address is cast to unsigned for %X and padded to at least four upper-case digits. For
    // example, port 3 at address 0x2A gives "3/002A".
    std::snprintf(text, sizeof text, "%d/%4.4X", number, static_cast<unsigned>(address));
    return text;
}

QString GroupLabel(const char* group, int32_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "%s/%4.4X", group, static_cast<unsigned>(address));
    return text;
}

namespace {

QImage PaintConnectorPicture(int id) {
    switch (id) {
        case 244: {  // the group's frame: a connector body with three input sockets
            QImage p = BlankPicture(36, 60);
            QPainter g(&p);
            g.setPen(QPen(QColor(60, 60, 60), 1));
            g.setBrush(QColor(200, 200, 190));
            g.drawRoundedRect(QRectF(0.5, 0.5, 25, 58), 3, 3);
            g.setBrush(QColor(120, 120, 120));
            // The frame's sockets sit 19 pixels apart, the same step DrawConnectorGroup uses when
            // it places the input pictures.
            for (int i = 0; i < 3; ++i) g.drawEllipse(QRectF(2, 3 + 19 * i, 15, 15));
            return p;
        }
        case 247:    // an input on
        case 248: {  // an input off
            QImage p = BlankPicture(17, 17);
            QPainter g(&p);
            g.setPen(QPen(QColor(40, 40, 40), 1));
            g.setBrush(id == 247 ? QColor(40, 210, 60) : QColor(90, 90, 90));
            g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            return p;
        }
        case 249:    // not found: crossed out
        case 250: {  // offline: greyed
            QImage p = BlankPicture(36, 60);
            QPainter g(&p);
            if (id == 249)
                DrawNotFoundCross(g, QRect(3, 3, 20, 53));
            else
                DrawOfflineScreen(g, QRect(1, 1, 24, 57));
            return p;
        }
        default:
            // A null image here becomes a null pointer from CPictureBook::Get.
            return {};
    }
}

CPictureBook& ConnectorBook() {
    // A function-local static, built on first use and shared by every caller.
    static CPictureBook book(PaintConnectorPicture);
    return book;
}

}  // namespace

const QImage* ConnectorGroupPicture(int id) {
    // The groups' own ids show (and hit-test) as their frame.
    if (id == kConnectorRc || id == kConnectorRe) id = 244;
    return ConnectorBook().Get(id);
}

void DrawConnectorGroup(QPainter& painter, int id, const ConnectorInputs& inputs, int32_t address,
                        QPoint firstInput) {
    // Dereferenced without a check because id 244 has a picture in PaintConnectorPicture.
    DrawTransparentBitmap(painter, *ConnectorGroupPicture(244), 0, 0);
    DrawPlcText(painter, 19, 4, "0");
    DrawPlcText(painter, 19, 24, "1");
    DrawPlcText(painter, 19, 44, "2");
    // Not-found and offline draw their overlay over the frame and numbers, and they skip the
    // inputs and the label.
    if (id == kConnectorNotFound || id == kConnectorOffline) {
        DrawTransparentBitmap(painter, *ConnectorGroupPicture(id), 0, 0);
        return;
    }
    // Bit i of the group's 3-bit inputs picks the picture for socket i. For example, the bits 101
    // show inputs 0 and 2 on and input 1 off.
    const uint8_t bits = id == kConnectorRc ? inputs.rc : inputs.re;
    for (int i = 0; i < 3; ++i)
        DrawTransparentBitmap(painter, *ConnectorGroupPicture((bits >> i & 1) ? 247 : 248),
                              firstInput.x(), firstInput.y() + 19 * i);
    // An escapement of -900 turns the label to read downwards along the frame's right edge.
    DrawPlcText(painter, 36, 13, GroupLabel(id == kConnectorRc ? "RC" : "RE", address), -900);
}

}  // namespace controls
