#include "controls/QA410/printer_pictures.h"

#include <QPainter>
#include <array>

namespace qa {
namespace {

const QColor kKey(255, 0, 255);

// A printer module: a housing with its address plate (the control writes the
// address on it), the paper coming out of its slot, and the state lamp.
QImage Draw(int id) {
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(kKey);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);  // no blend with the key colour
    const bool offline = id == kPictureServerOffline;
    p.setPen(QColor(40, 40, 40));
    p.setBrush(offline ? QColor(150, 150, 150) : QColor(196, 200, 206));
    p.drawRect(2, 4, 35, 53);
    p.setBrush(Qt::white);  // the address plate
    p.drawRect(12, 6, 24, 11);
    p.setBrush(QColor(30, 30, 30));  // the paper slot and its sheet
    p.drawRect(7, 22, 26, 3);
    p.setBrush(offline ? QColor(220, 220, 220) : QColor(255, 255, 240));
    p.drawRect(10, 25, 20, 12);
    p.setPen(QColor(120, 120, 120));
    for (int y = 28; y <= 34; y += 3) p.drawLine(12, y, 27, y);
    p.setPen(QColor(40, 40, 40));
    const QColor lamp = id == kPictureOnline     ? QColor(0, 200, 0)
                        : id == kPictureNotFound ? QColor(220, 0, 0)
                                                 : QColor(90, 90, 90);
    p.setBrush(lamp);
    p.drawEllipse(16, 44, 7, 7);
    p.setBrush(QColor(90, 90, 90));  // the feed key
    p.drawRect(27, 45, 6, 5);
    return image;
}

}  // namespace

const QImage& PrinterPicture(int id) {
    static const std::array<QImage, 3> pictures{Draw(kPictureNotFound), Draw(kPictureOnline),
                                                Draw(kPictureServerOffline)};
    static const QImage none;
    if (id < kPictureNotFound || id > kPictureServerOffline) return none;
    return pictures[static_cast<size_t>(id - 1)];
}

}  // namespace qa
