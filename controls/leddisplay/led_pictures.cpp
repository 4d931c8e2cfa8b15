#include "controls/leddisplay/led_pictures.h"

#include <QPainter>
#include <map>

namespace led {
namespace {

constexpr int kWidth = 44;
constexpr int kHeight = 60;
const QColor kKey(255, 0, 255);

const LedPictureIds kNum310Ids{202, 2, {205, 204, 203, 201}};
const LedPictureIds kQdsp310Ids{202, 211, {205, 204, 210, 201}};

// Housing colours by system index 1, 2, 3 and any other.
const QColor kHousings[4] = {QColor(28, 84, 150), QColor(64, 66, 74), QColor(30, 112, 72),
                             QColor(176, 164, 130)};

enum class Use { Online, NotFound, Offline };

// The housing, the plate the address is written on, the window of the red
// lines (main line, second line and mark from y = 18 to 47) and the feet.
QImage Draw(LedFamily family, QColor housing, Use use) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kKey);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);  // no blend with the key colour
    const bool dim = use != Use::Online;
    p.setPen(QColor(30, 30, 30));
    p.setBrush(dim ? QColor(150, 150, 150) : housing);
    p.drawRect(0, 1, 43, 52);
    p.setBrush(dim ? QColor(205, 205, 205) : QColor(236, 236, 236));
    p.drawRect(12, 5, 28, 10);  // the address plate
    p.setBrush(dim ? QColor(90, 90, 90) : QColor(18, 12, 12));
    p.drawRect(2, 18, 39, 30);  // the display window
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(4, 54, 6, 4);
    p.drawRect(33, 54, 6, 4);
    if (family == LedFamily::Qdsp310) {  // the dispense point's hose connection
        p.setBrush(dim ? QColor(120, 120, 120) : QColor(200, 160, 40));
        p.drawRect(19, 53, 6, 6);
    }
    if (use == Use::NotFound) {
        p.setPen(QPen(QColor(220, 0, 0), 2));
        p.drawLine(8, 22, 35, 44);
        p.drawLine(35, 22, 8, 44);
    }
    return image;
}

std::map<int, QImage> DrawAll(LedFamily family) {
    const LedPictureIds& ids = PictureIdsOf(family);
    std::map<int, QImage> pictures;
    for (size_t i = 0; i < 4; ++i)
        pictures[ids.online[i]] = Draw(family, kHousings[i], Use::Online);
    pictures[ids.notFound] = Draw(family, {}, Use::NotFound);
    pictures[ids.offline] = Draw(family, {}, Use::Offline);
    return pictures;
}

}  // namespace

const LedPictureIds& PictureIdsOf(LedFamily family) {
    return family == LedFamily::Num310 ? kNum310Ids : kQdsp310Ids;
}

int OnlinePictureId(LedFamily family, uint32_t systemIndex) {
    const LedPictureIds& ids = PictureIdsOf(family);
    return ids.online[systemIndex >= 1 && systemIndex <= 3 ? systemIndex - 1 : 3];
}

const QImage& LedPicture(LedFamily family, int id) {
    static const std::map<int, QImage> num = DrawAll(LedFamily::Num310);
    static const std::map<int, QImage> qdsp = DrawAll(LedFamily::Qdsp310);
    static const QImage none;
    const auto& pictures = family == LedFamily::Num310 ? num : qdsp;
    const auto it = pictures.find(id);
    return it == pictures.end() ? none : it->second;
}

}  // namespace led
