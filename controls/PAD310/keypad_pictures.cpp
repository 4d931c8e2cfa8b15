/*
 * Draws the keypad control's pictures and maps a module's state to a picture id and a tooltip.
 * Each row of kPictureSets pairs a housing colour with the ids of its four idle and in-use
 * pictures. On the first call to KeypadPicture, DrawAll renders those 16 pictures plus the shared
 * not-found and offline ones into a static map that every later lookup reads. KeypadPictureId
 * picks the row by system index and the picture by the status words. KeypadToolTip maps the same
 * ids back to text through fixed case lists.
 */
#include "controls/PAD310/keypad_pictures.h"

#include <QPainter>
#include <map>

namespace pad {
namespace {

constexpr int kWidth = 35;
constexpr int kHeight = 55;
// Every image is first filled with this colour, and nothing is drawn on row 0 or column 0, so
// pixel (0, 0) always keeps it.
const QColor kKey(255, 0, 255);

enum class Use { Idle, InUse, NotFound, Offline };

// One set's pictures: idle, idle with a serial device, in use, in use with one.
struct PictureSet {
    int idle, idleSerial, inUse, inUseSerial;
    QColor housing;
};
constexpr int kSets = 4;
const PictureSet kPictureSets[kSets] = {
    {202, 207, 208, 209, QColor(28, 84, 150)},    // system index 1
    {216, 217, 218, 219, QColor(64, 66, 74)},     // 2
    {212, 215, 220, 221, QColor(30, 112, 72)},    // 3
    {204, 205, 203, 206, QColor(176, 164, 130)},  // any other
};

const PictureSet& SetOf(uint32_t systemIndex) {
    // System indexes 1-3 select rows 0-2; 0 and any value above 3 select the last row, e.g. index
    // 7 gives ids 204-206.
    return kPictureSets[systemIndex >= 1 && systemIndex <= 3 ? systemIndex - 1 : kSets - 1];
}

// A keypad: its housing, the display window the control writes the address
// into, twelve keys, the state lamp and, with a serial device, the plug on
// its side.
QImage Draw(QColor housing, Use use, bool serial) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kKey);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);  // no blend with the key colour
    // A not-found or offline module is drawn grey whatever its housing colour, which is why
    // DrawAll can pass an invalid colour for those two.
    const bool dim = use == Use::NotFound || use == Use::Offline;
    p.setPen(QColor(30, 30, 30));
    p.setBrush(dim ? QColor(150, 150, 150) : housing);
    p.drawRect(1, 1, 30, 52);
    p.setBrush(use == Use::InUse ? QColor(255, 236, 150) : QColor(214, 232, 214));
    if (dim) p.setBrush(QColor(205, 205, 205));
    p.drawRect(4, 5, 25, 12);  // the display
    p.setBrush(dim ? QColor(185, 185, 185) : QColor(236, 236, 236));
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col) p.drawRect(5 + 8 * col, 21 + 6 * row, 6, 4);
    const QColor lamp = use == Use::Idle       ? QColor(0, 200, 0)
                        : use == Use::InUse    ? QColor(255, 170, 0)
                        : use == Use::NotFound ? QColor(220, 0, 0)
                                               : QColor(90, 90, 90);
    p.setBrush(lamp);
    p.drawEllipse(5, 46, 5, 5);
    // The plug sits at x 31-34, right of the housing outline, with its cable running down to the
    // bottom edge.
    if (serial) {  // the serial port's plug and its cable
        p.setBrush(QColor(60, 60, 60));
        p.drawRect(31, 30, 3, 8);
        p.setPen(QColor(20, 20, 20));
        p.drawLine(33, 38, 33, 53);
    }
    if (use == Use::NotFound) {
        p.setPen(QPen(QColor(220, 0, 0), 2));
        p.drawLine(6, 22, 26, 42);
        p.drawLine(26, 22, 6, 42);
    }
    return image;
}

std::map<int, QImage> DrawAll() {
    std::map<int, QImage> pictures;
    for (const PictureSet& set : kPictureSets) {
        pictures[set.idle] = Draw(set.housing, Use::Idle, false);
        pictures[set.idleSerial] = Draw(set.housing, Use::Idle, true);
        pictures[set.inUse] = Draw(set.housing, Use::InUse, false);
        pictures[set.inUseSerial] = Draw(set.housing, Use::InUse, true);
    }
    // An invalid QColor is enough here, because the dim housing brush replaces it.
    pictures[kPictureNotFound] = Draw({}, Use::NotFound, false);
    pictures[kPictureOffline] = Draw({}, Use::Offline, false);
    return pictures;
}

}  // namespace

int KeypadPictureId(uint32_t systemIndex, uint32_t word0, uint32_t word1) {
    const PictureSet& set = SetOf(systemIndex);
    const bool serial = (word1 & 1) != 0;
    // Only word 0 equal to 1 counts as idle; 0 and every other value show the in-use picture.
    if (word0 == 1) return serial ? set.idleSerial : set.idle;
    return serial ? set.inUseSerial : set.inUse;
}

const QImage& KeypadPicture(int id) {
    static const std::map<int, QImage> pictures = DrawAll();
    // A static empty image, so the reference returned for an unknown id stays valid.
    static const QImage none;
    const auto it = pictures.find(id);
    return it == pictures.end() ? none : it->second;
}

QString KeypadToolTip(int id) {
    // These case lists repeat the ids in kPictureSets: idle 202, 216, 212, 204; idle with serial
    // 207, 217, 215, 205; the rest in use. Changing an id there needs a change here too.
    switch (id) {
        case kPictureNotFound:
            return "Keypad is not found";
        case 202:
        case 204:
        case 212:
        case 216:
            return "Keypad is online";
        case 205:
        case 207:
        case 215:
        case 217:
            return "Keypad with serial port is online";
        case 203:
        case 206:
        case 208:
        case 209:
        case 218:
        case 219:
        case 220:
        case 221:
            return "Keypad is in use";
        case kPictureOffline:
            return "Server is offline";
        default:
            return {};
    }
}

}  // namespace pad
