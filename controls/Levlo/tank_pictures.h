// The tank control's pictures, white (0xFFFFFF) being transparent: 211 tank
// not found and 215 offline (40 x 60); the marks of a fresh tank (212 stop,
// 213 stock, 214 reorder) and of a waste tank (216 stop, 217 reorder, 218
// stock), 40 x 7, whose bottom row lies on the volume they mark; 202 the
// clock face (11 x 11).
#pragma once

#include <QImage>

namespace levlo {

constexpr int kPictureClock = 202;
constexpr int kPictureNotFound = 211;
constexpr int kPictureFreshStop = 212;
constexpr int kPictureFreshStock = 213;
constexpr int kPictureFreshReorder = 214;
constexpr int kPictureOffline = 215;
constexpr int kPictureWasteStop = 216;
constexpr int kPictureWasteReorder = 217;
constexpr int kPictureWasteStock = 218;

constexpr int kMarkHeight = 7;

// The picture of the id; an empty one for any other id.
const QImage& TankPicture(int id);

}  // namespace levlo
