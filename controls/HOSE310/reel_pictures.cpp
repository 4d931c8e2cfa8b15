/*
 * Draws every reel, signal, connector-group, input-mark and keypad-key picture once, on the first
 * ReelPicture call, into a map keyed by picture id, and looks up both pictures and tool tips by
 * id. Point pictures are drawn on the magenta key colour with antialiasing off, so each pixel is
 * either key colour or a drawn colour. Keys are 51 by 51 on grey and antialiased. ReelPictures
 * maps a system index to the ids of one colour set's five states, and DrawAll and ReelToolTip both
 * loop over sets 0 to 3 to fill those ids. Unknown ids give an empty image or empty text.
 */
#include "controls/HOSE310/reel_pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <map>

#include "controls/framework/control_drawing.h"

namespace hose {
namespace {

// Background of the point pictures; the window square in DrawPointFrame is left in this colour,
// for the tank colour to fill.
const QColor kKey(255, 0, 255);
const QColor kOutline(40, 40, 40);
const QColor kPlate(250, 250, 250);
const QColor kDead(150, 150, 150);

// What a reel picture shows of its point.
enum class ReelState { Closed, Open, PreOpen, Locked, Shorted, Offline, NotFound };

// One colour set: the drum and the hose.
struct Palette {
    QColor drum;
    QColor hose;
};

// Set 0 and any unlisted number give the grey default.
Palette PaletteOf(int set) {
    switch (set) {
        case 1:
            return {QColor(40, 90, 200), QColor(20, 20, 20)};
        case 2:
            return {QColor(230, 120, 20), QColor(60, 30, 10)};
        case 3:
            return {QColor(30, 150, 70), QColor(10, 50, 20)};
        default:
            return {QColor(110, 110, 130), QColor(30, 30, 30)};
    }
}

QImage Blank(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kKey);
    return image;
}

// The parts every 40 x 60 point picture shares: the plate the control writes
// "port/address" on, the plate of the reel number, and the tank window.
void DrawPointFrame(QPainter& p) {
    p.setPen(kOutline);
    p.setBrush(kPlate);
    // The port/address plate spans the top, and the reel-number plate sits at the lower left.
    p.drawRect(7, 5, 32, 11);
    p.drawRect(0, 45, 19, 13);
    // The window: a frame around the key-coloured square the tank colour fills.
    p.setBrush(Qt::NoBrush);
    p.drawRect(4, 34, 10, 10);
}

// A red cross from corner to corner of r, 2 px wide, marks the not-found pictures.
void DrawCross(QPainter& p, QRect r, const QColor& colour) {
    p.setPen(QPen(colour, 2));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

// A dispense reel: the flow meter (where the control marks a meter lock),
// the drum on its stand, the hose down to the valve, and the valve's lamp in
// the state's colour.
QImage DrawReel(int set, ReelState state) {
    QImage image = Blank(40, 60);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);  // no blend with the key colour
    // Offline and NotFound paint the drum and hose grey whatever the set, so DrawAll draws them
    // only once, with set 1.
    const bool dead = state == ReelState::Offline || state == ReelState::NotFound;
    const Palette palette = PaletteOf(set);
    DrawPointFrame(p);
    p.setPen(kOutline);
    p.setBrush(kPlate);  // the meter
    p.drawRect(18, 18, 12, 11);
    p.drawLine(24, 29, 24, 30);
    p.setBrush(QColor(90, 90, 90));  // the stand
    p.drawRect(18, 44, 16, 2);
    p.setBrush(dead ? kDead : palette.drum);
    // The drum is centred at (26, 37) with radius 7, so it spans x 19 to 33, and the hose leaves
    // from its right edge at x 33.
    p.drawEllipse(QPoint(26, 37), 7, 7);
    p.setBrush(dead ? QColor(200, 200, 200) : palette.drum.lighter(150));
    p.drawEllipse(QPoint(26, 37), 2, 2);
    p.setPen(QPen(dead ? kDead.darker(130) : palette.hose, 2));  // the hose
    p.drawLine(33, 37, 36, 37);
    p.drawLine(36, 37, 36, 46);
    p.setPen(kOutline);
    QColor lamp;
    // Offline and NotFound fall to the default dark lamp.
    switch (state) {
        case ReelState::Closed:
            lamp = QColor(200, 200, 200);
            break;
        case ReelState::Open:
            lamp = QColor(0, 210, 0);
            break;
        case ReelState::PreOpen:
            lamp = QColor(250, 200, 0);
            break;
        case ReelState::Locked:
        case ReelState::Shorted:
            lamp = QColor(220, 0, 0);
            break;
        default:
            lamp = QColor(90, 90, 90);
            break;
    }
    p.setBrush(lamp);  // the valve with its lamp
    p.drawRect(28, 47, 11, 10);
    if (state == ReelState::Open) {  // fluid running
        p.setPen(QPen(QColor(0, 120, 0), 1));
        p.drawLine(33, 50, 33, 55);
    }
    if (state == ReelState::Locked) {  // a padlock on the drum
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::NoBrush);
        // Qt arcs take sixteenths of a degree, so 180 * 16 draws the upper half-circle as the
        // shackle.
        p.drawArc(QRect(23, 31, 6, 6), 0, 180 * 16);
        p.setBrush(Qt::white);
        p.drawRect(22, 35, 8, 5);
    }
    if (state == ReelState::Shorted) {  // a flash across the drum
        p.setPen(QPen(QColor(255, 230, 0), 2));
        // A zig-zag from the drum's top right to its bottom left.
        const QPoint flash[] = {{29, 30}, {23, 37}, {29, 37}, {23, 44}};
        p.drawPolyline(flash, 4);
    }
    if (state == ReelState::NotFound) DrawCross(p, QRect(20, 31, 12, 12), QColor(200, 0, 0));
    return image;
}

// A signal port: a lamp (Ok, Error) or the boost valve, lit or not.
enum class Signal { Ok, Error, Boost };

QImage DrawSignal(Signal signal, bool on, bool dead, bool notFound) {
    QImage image = Blank(40, 60);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    DrawPointFrame(p);
    p.setPen(kOutline);
    const QColor lit = signal == Signal::Ok      ? QColor(0, 210, 0)
                       : signal == Signal::Error ? QColor(230, 0, 0)
                                                 : QColor(0, 150, 250);
    // Dead wins over on; an unlit lamp is the lit colour darkened to a third of its brightness by
    // darker(300).
    const QColor colour = dead ? kDead : on ? lit : lit.darker(300);
    p.setBrush(colour);
    if (signal == Signal::Boost) {  // a valve: two triangles point to point
        const QPoint left[] = {{16, 20}, {16, 38}, {26, 29}};
        const QPoint right[] = {{36, 20}, {36, 38}, {26, 29}};
        p.drawPolygon(left, 3);
        p.drawPolygon(right, 3);
    } else {
        p.drawEllipse(QPoint(26, 29), 10, 10);
    }
    // The label is black on a lit face and white on an unlit or dead one.
    p.setPen(on && !dead ? Qt::black : Qt::white);
    p.setFont(controls::ControlPixelFont("Arial", 7, QFont::Bold));
    const char* label = signal == Signal::Ok ? "OK" : signal == Signal::Error ? "ERR" : "B";
    p.drawText(QRect(16, 25, 21, 9), Qt::AlignCenter, label);
    if (notFound) DrawCross(p, QRect(19, 22, 14, 14), QColor(200, 0, 0));
    return image;
}

// The connector group: a strip with three sockets.
QImage DrawGroup(const QColor& strip, const QColor& socket, bool notFound) {
    QImage image = Blank(19, 58);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(kOutline);
    p.setBrush(strip);
    p.drawRect(0, 1, 18, 56);
    p.setBrush(socket);
    // Three 15 px sockets, 19 px apart, along the 58 px strip.
    for (int y : {3, 22, 41}) p.drawEllipse(QRect(2, y, 15, 15));
    if (notFound) DrawCross(p, QRect(3, 20, 12, 18), QColor(200, 0, 0));
    return image;
}

QImage DrawInputMark(bool set) {
    QImage image = Blank(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(kOutline);
    p.setBrush(set ? QColor(0, 230, 0) : QColor(40, 60, 40));
    p.drawEllipse(QRect(2, 2, 11, 11));
    return image;
}

// A key of the PC keypad.
QImage DrawKey(const QColor& face, const QColor& text, const char* label) {
    // Keys are filled with grey rather than the key colour and are drawn antialiased.
    QImage image(51, 51, QImage::Format_RGB32);
    image.fill(QColor(212, 208, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(face);
    p.drawRoundedRect(QRect(3, 3, 44, 44), 7, 7);
    p.setPen(text);
    p.setFont(controls::ControlPixelFont("Arial", 12, QFont::Bold));
    p.drawText(QRect(3, 3, 44, 44), Qt::AlignCenter, label);
    return image;
}

std::map<int, QImage> DrawAll() {
    std::map<int, QImage> pictures;
    // Each of sets 0 to 3 gives five ids from ReelPictures; if two sets shared an id, the later
    // set's picture would replace the earlier one.
    for (int set = 0; set <= 3; ++set) {
        const ReelPictureSet ids = ReelPictures(static_cast<uint32_t>(set));
        pictures[ids.closed] = DrawReel(set, ReelState::Closed);
        pictures[ids.open] = DrawReel(set, ReelState::Open);
        pictures[ids.preOpen] = DrawReel(set, ReelState::PreOpen);
        pictures[ids.locked] = DrawReel(set, ReelState::Locked);
        pictures[ids.shorted] = DrawReel(set, ReelState::Shorted);
    }
    pictures[PIC_SERVER_OFFLINE] = DrawReel(1, ReelState::Offline);
    pictures[PIC_NOT_FOUND] = DrawReel(1, ReelState::NotFound);
    pictures[PIC_OK_ON] = DrawSignal(Signal::Ok, true, false, false);
    pictures[PIC_OK_OFF] = DrawSignal(Signal::Ok, false, false, false);
    pictures[PIC_ERROR_ON] = DrawSignal(Signal::Error, true, false, false);
    pictures[PIC_ERROR_OFF] = DrawSignal(Signal::Error, false, false, false);
    pictures[PIC_BOOST_ON] = DrawSignal(Signal::Boost, true, false, false);
    pictures[PIC_BOOST_OFF] = DrawSignal(Signal::Boost, false, false, false);
    // The dead signal pictures use the Ok lamp's round shape, greyed and unlabelled by colour.
    pictures[PIC_SIGNAL_OFFLINE] = DrawSignal(Signal::Ok, false, true, false);
    pictures[PIC_SIGNAL_NOT_FOUND] = DrawSignal(Signal::Ok, false, true, true);
    pictures[PIC_BOOST_OFFLINE] = DrawSignal(Signal::Boost, false, true, false);
    pictures[PIC_BOOST_NOT_FOUND] = DrawSignal(Signal::Boost, false, true, true);
    // Only the background is drawn for the connector group; RC and RE have no picture of their own
    // and ReelPicture maps them onto this one.
    pictures[PIC_GROUP_BACKGROUND] = DrawGroup(QColor(60, 60, 70), QColor(20, 20, 20), false);
    pictures[PIC_GROUP_OFFLINE] = DrawGroup(kDead, QColor(110, 110, 110), false);
    pictures[PIC_GROUP_NOT_FOUND] = DrawGroup(kDead, QColor(110, 110, 110), true);
    pictures[PIC_INPUT_SET] = DrawInputMark(true);
    pictures[PIC_INPUT_CLEAR] = DrawInputMark(false);
    pictures[PIC_KEY_EXIT] = DrawKey(QColor(235, 235, 235), Qt::black, "EXIT");
    pictures[PIC_KEY_STOP] = DrawKey(QColor(210, 0, 0), Qt::white, "STOP");
    pictures[PIC_KEY_CE] = DrawKey(QColor(250, 210, 0), Qt::black, "CE");
    pictures[PIC_KEY_ENTER] = DrawKey(QColor(0, 170, 0), Qt::white, "ENTER");
    return pictures;
}

}  // namespace

// Index 0 and any index above 3 share the default ids, e.g. systemIndex 7 gives the same ids as 0.
ReelPictureSet ReelPictures(uint32_t systemIndex) {
    switch (systemIndex) {
        case 1:
            return {212, 215, 254, 216, 217};
        case 2:
            return {218, 220, 256, 221, 222};
        case 3:
            return {204, 209, 253, 205, 207};
        default:
            return {210, 211, 255, 203, 213};
    }
}

// True for the group pictures that carry a status, but not for the plain background.
bool IsConnectorGroupPicture(int id) {
    return id == PIC_GROUP_OFFLINE || id == PIC_GROUP_NOT_FOUND || id == PIC_GROUP_RC ||
           id == PIC_GROUP_RE;
}

const QImage& ReelPicture(int id) {
    // Function-local statics are built once, on the first call, and C++11 makes that
    // initialisation thread-safe; the returned references stay valid for the rest of the program.
    static const std::map<int, QImage> pictures = DrawAll();
    static const QImage none;
    // The connector groups with a status draw the background; their marks come on top.
    if (id == PIC_GROUP_RC || id == PIC_GROUP_RE) id = PIC_GROUP_BACKGROUND;
    auto it = pictures.find(id);
    // An unknown id returns the shared null QImage.
    return it == pictures.end() ? none : it->second;
}

QString ReelToolTip(int id) {
    // Built once by an immediately invoked lambda that loops over the same four sets as DrawAll.
    static const std::map<int, const char*> texts = [] {
        std::map<int, const char*> t;
        for (int set = 0; set <= 3; ++set) {
            const ReelPictureSet ids = ReelPictures(static_cast<uint32_t>(set));
            t[ids.closed] = "Reel is closed";
            t[ids.open] = "Reel is open";
            t[ids.preOpen] = "Reel is pre-open";
            t[ids.locked] = "Reel is locked";
            t[ids.shorted] = "Reel is shorted";
        }
        for (int id :
             {PIC_SERVER_OFFLINE, PIC_SIGNAL_OFFLINE, PIC_BOOST_OFFLINE, PIC_GROUP_OFFLINE})
            t[id] = "Server is offline";
        for (int id :
             {PIC_NOT_FOUND, PIC_SIGNAL_NOT_FOUND, PIC_BOOST_NOT_FOUND, PIC_GROUP_NOT_FOUND})
            t[id] = "Device is not found";
        t[PIC_OK_ON] = "Ok signal is ON";
        t[PIC_OK_OFF] = "Ok signal is OFF";
        t[PIC_ERROR_ON] = "Error signal is ON";
        t[PIC_ERROR_OFF] = "Error signal is OFF";
        t[PIC_BOOST_ON] = "Boost valve is ON";
        t[PIC_BOOST_OFF] = "Boost valve is OFF";
        // Among the group ids only RC and RE have texts of their own besides offline and
        // not-found; the background has none.
        t[PIC_GROUP_RC] = "Optional connector group RC online.";
        t[PIC_GROUP_RE] = "Optional connector group RE online.";
        return t;
    }();
    auto it = texts.find(id);
    // An unknown id gives an empty QString.
    return it == texts.end() ? QString() : QString(it->second);
}

}  // namespace hose
