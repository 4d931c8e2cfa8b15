/*
 * Paints the Module Selector's 16 x 16 icons at run time from plain shapes, one SelectorImage at a
 * time, into a transparent pixmap. The two engine states share DrawScreen and differ in the screen
 * colour; the unreachable one also gets a red cross. An index not handled by the switch yields a
 * fully transparent icon.
 */
#include "monitor/selector_images.h"

#include <QPainter>
#include <QPixmap>

namespace monitor {
namespace {

constexpr int kSize = 16;

// A PC screen in the given colour, with a stand.
void DrawScreen(QPainter& p, const QColor& screen) {
    p.setPen(Qt::black);
    p.setBrush(QColor(0xE0, 0xE0, 0xE0));
    // With a 1-pixel pen and no antialiasing, a rectangle covers width + 1 pixels: this frame
    // spans x 1..14 and y 1..11, leaving rows 12..14 for the stand.
    p.drawRect(1, 1, 13, 10);
    p.setBrush(screen);
    p.drawRect(3, 3, 9, 6);
    p.setBrush(Qt::darkGray);
    p.drawRect(5, 12, 5, 2);
}

}  // namespace

QIcon SelectorImageIcon(SelectorImage image) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // Sharp pixel edges, since the shapes are laid out on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    switch (image) {
        case IMAGE_ENGINE:
            DrawScreen(p, QColor(0x20, 0xA0, 0x40));
            break;
        case IMAGE_ENGINE_UNREACHABLE:
            DrawScreen(p, QColor(0x60, 0x60, 0x60));
            // A 2-pixel red cross over the grey screen, within the inner rectangle at x 3..12.
            p.setPen(QPen(Qt::red, 2));
            p.drawLine(4, 4, 11, 9);
            p.drawLine(11, 4, 4, 9);
            break;
        case IMAGE_MODULE:
            p.setPen(Qt::black);
            p.setBrush(QColor(0x30, 0x60, 0xC0));
            p.drawRect(2, 3, 11, 9);
            p.setBrush(Qt::yellow);
            p.drawRect(4, 5, 2, 2);
            p.drawRect(9, 5, 2, 2);
            break;
        case IMAGE_CONTROL_TYPE:
            p.setPen(Qt::black);
            p.setBrush(QColor(0xF0, 0xC0, 0x30));
            p.drawRect(3, 3, 9, 9);
            p.setBrush(Qt::black);
            p.drawEllipse(6, 6, 3, 3);
            break;
        case IMAGE_SOFTWARE:
            p.setPen(Qt::black);
            p.setBrush(QColor(0x20, 0x90, 0x90));
            p.drawEllipse(2, 2, 11, 11);
            p.setBrush(Qt::white);
            p.drawEllipse(6, 6, 3, 3);
            break;
    }
    // The painter is ended before the pixmap is copied into the icon, so all drawing is finished.
    p.end();
    return QIcon(pixmap);
}

}  // namespace monitor
