// The printer-module control's three state pictures (40 x 60 pixels, the key
// colour at pixel (0, 0)): 1 module not found, 2 module online, 3 server offline.
#pragma once

#include <QImage>

namespace qa {

constexpr int kPictureNotFound = 1;
constexpr int kPictureOnline = 2;
constexpr int kPictureServerOffline = 3;

// The picture of that id; an empty image for any other id.
const QImage& PrinterPicture(int id);

}  // namespace qa
