// The reel control library's pictures by resource id: the four colour sets of
// reel pictures (40 x 60), the signal-port pictures (40 x 60), the connector
// group (19 x 58) with its input marks (16 x 16), and the PC keypad's four
// keys (51 x 51). The top-left pixel of each control picture is its
// transparent colour; the reel pictures leave a window of it at (5, 35)-(13, 43)
// for the tank colour drawn behind them.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

namespace hose {

// Reel pictures of one colour set, chosen by the brand's system index.
struct ReelPictureSet {
    int closed;
    int open;
    int preOpen;
    int locked;
    int shorted;
};
ReelPictureSet ReelPictures(uint32_t systemIndex);

// Pictures outside the colour sets.
enum PictureId : int {
    PIC_NONE = 0,
    PIC_NOT_FOUND = 208,
    PIC_SERVER_OFFLINE = 214,
    PIC_OK_ON = 245,
    PIC_OK_OFF = 250,
    PIC_ERROR_ON = 249,
    PIC_ERROR_OFF = 248,
    PIC_BOOST_ON = 247,
    PIC_BOOST_OFF = 246,
    PIC_SIGNAL_OFFLINE = 252,    // ports 1-3 of kind "I"
    PIC_BOOST_OFFLINE = 258,     // port 4 of kind "I"
    PIC_SIGNAL_NOT_FOUND = 251,  // ports 1-3 of kind "I"
    PIC_BOOST_NOT_FOUND = 257,   // port 4 of kind "I"
    PIC_GROUP_OFFLINE = 260,     // ports 13, 14
    PIC_GROUP_NOT_FOUND = 263,
    PIC_GROUP_BACKGROUND = 261,
    PIC_GROUP_RC = 267,          // port 13 with a known status
    PIC_GROUP_RE = 268,          // port 14
    PIC_GROUP_RC_CHANGED = 269,  // passes on to 267, forcing a redraw
    PIC_GROUP_RE_CHANGED = 270,  // passes on to 268
    PIC_INPUT_SET = 265,
    PIC_INPUT_CLEAR = 266,
    // The PC keypad's keys.
    PIC_KEY_EXIT = 230,
    PIC_KEY_STOP = 243,
    PIC_KEY_CE = 240,
    PIC_KEY_ENTER = 241,
};

// True for the connector-group pictures the control shows (260, 263, 267, 268).
bool IsConnectorGroupPicture(int id);

// The picture of an id; an empty image for an id the library has not.
const QImage& ReelPicture(int id);

// The tooltip of the picture the control shows; empty for an id without one.
QString ReelToolTip(int id);

}  // namespace hose
