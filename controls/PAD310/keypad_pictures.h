// The keypad control's pictures (35 x 55 pixels, the key colour at pixel
// (0, 0)), which one the module's state shows, and its tooltip. There are
// four sets, one per system index of the brand (1, 2, 3 and any other), and
// the not-found and server-offline pictures all sets share.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

namespace pad {

constexpr int kPictureNotFound = 201;
constexpr int kPictureOffline = 210;

// The picture of a module the engine found: status word 0 = 1 is idle (any
// other value in use), bit 0 of word 1 a device on its serial port; the set
// by the brand's system index.
int KeypadPictureId(uint32_t systemIndex, uint32_t word0, uint32_t word1);

// The picture of an id (201-221); an empty image for an id without one.
const QImage& KeypadPicture(int id);

// The tooltip of a picture; an empty text for an id without one.
QString KeypadToolTip(int id);

}  // namespace pad
