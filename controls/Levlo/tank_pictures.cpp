#include "controls/Levlo/tank_pictures.h"

#include <QPainter>
#include <QPolygon>
#include <map>

namespace levlo {
namespace {

const QColor kDark(40, 40, 40);

// A picture on the white key, drawn without antialiasing so that no pixel
// blends with the key colour.
template <class F>
QImage Drawn(int width, int height, F draw) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    draw(p);
    p.end();
    return image;
}

// A pointer at the right edge with a tick along the volume line: a fresh
// tank's points at the level it empties to, a waste tank's upwards, the way
// it fills, so the two sets differ at a glance.
QImage Mark(const QColor& colour, bool waste) {
    return Drawn(40, kMarkHeight, [&](QPainter& p) {
        p.setPen(kDark);
        p.setBrush(colour);
        p.drawPolygon(waste ? QPolygon({{34, 0}, {38, 6}, {30, 6}})
                            : QPolygon({{38, 0}, {30, 6}, {38, 6}}));
        p.drawLine(24, 6, 29, 6);
    });
}

// A tank drum: the body the two state pictures share.
void Drum(QPainter& p, const QColor& body) {
    p.setPen(kDark);
    p.setBrush(body);
    p.drawRect(5, 8, 29, 46);
    p.drawEllipse(5, 3, 29, 10);
    p.setBrush(body.darker(115));
    p.drawEllipse(5, 49, 29, 9);
}

QImage NotFound() {
    return Drawn(40, 60, [](QPainter& p) {
        Drum(p, QColor(200, 200, 205));
        p.setPen(QPen(QColor(210, 0, 0), 3));
        p.drawLine(11, 20, 28, 42);
        p.drawLine(28, 20, 11, 42);
    });
}

QImage Offline() {
    return Drawn(40, 60, [](QPainter& p) {
        Drum(p, QColor(150, 150, 150));
        // A cable with its plug pulled out.
        p.setPen(QPen(kDark, 2));
        p.drawLine(12, 28, 17, 28);
        p.drawLine(22, 34, 27, 34);
        p.setBrush(QColor(90, 90, 90));
        p.drawRect(17, 25, 3, 6);
        p.drawRect(20, 31, 3, 6);
    });
}

QImage ClockFace() {
    return Drawn(11, 11, [](QPainter& p) {
        p.setPen(QColor(96, 96, 96));
        p.setBrush(QColor(255, 250, 205));
        p.drawEllipse(0, 0, 10, 10);
    });
}

std::map<int, QImage> Draw() {
    return {{kPictureClock, ClockFace()},
            {kPictureNotFound, NotFound()},
            {kPictureOffline, Offline()},
            {kPictureFreshStop, Mark(QColor(220, 0, 0), false)},
            {kPictureFreshStock, Mark(QColor(0, 0, 160), false)},
            {kPictureFreshReorder, Mark(QColor(255, 170, 0), false)},
            {kPictureWasteStop, Mark(QColor(220, 0, 0), true)},
            {kPictureWasteReorder, Mark(QColor(255, 170, 0), true)},
            {kPictureWasteStock, Mark(QColor(0, 0, 160), true)}};
}

}  // namespace

const QImage& TankPicture(int id) {
    static const std::map<int, QImage> pictures = Draw();
    static const QImage none;
    auto it = pictures.find(id);
    return it == pictures.end() ? none : it->second;
}

}  // namespace levlo
