// The LED display pictures (44 x 60 pixels, the key colour at pixel (0, 0)):
// the display's housing in the colours of the brand's system index with the
// dark window the control writes its lines into, and the pictures of a
// display that is not found or has no engine. The tank display's pictures
// carry its dispense point's hose connection.
#pragma once

#include <QImage>
#include <cstdint>

namespace led {

enum class LedFamily { Num310, Qdsp310 };

// The picture ids of a family.
struct LedPictureIds {
    int offline;    // no engine
    int notFound;   // the module is not on the bus
    int online[4];  // by system index 1, 2, 3 and any other
};

const LedPictureIds& PictureIdsOf(LedFamily family);

// The picture of an online display by the brand's system index.
int OnlinePictureId(LedFamily family, uint32_t systemIndex);

// The picture of an id; an empty image for an id the family lacks.
const QImage& LedPicture(LedFamily family, int id);

}  // namespace led
