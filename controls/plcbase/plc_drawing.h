// Drawing shared by the PLC I/O and tank monitor controls: their text (Arial
// 9 pixels bold, black, upright or turned), the pictures each library paints
// once and keeps, and the connector groups, which both draw alike.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
#include <functional>
#include <map>
#include <mutex>

#include "controls/plcbase/plc_status.h"

namespace controls {

// Where a picture lets the host show through (its pixel (0, 0) is always this).
inline const QColor kPictureKey{255, 0, 255};

// A picture of `width` x `height` filled with the key colour, for painting.
QImage BlankPicture(int width, int height);
// The marks the pictures share: a red cross over a part whose module is not
// found, a grey screen over one whose engine is offline.
void DrawNotFoundCross(QPainter& painter, QRect area);
void DrawOfflineScreen(QPainter& painter, QRect area);

// The pictures of a library by resource id, painted on first use and kept.
class CPictureBook {
public:
    using Painter = std::function<QImage(int id)>;
    explicit CPictureBook(Painter painter) : painter_(std::move(painter)) {}
    // Null for an id the library has no picture for.
    const QImage* Get(int id);

private:
    Painter painter_;
    std::mutex mutex_;
    std::map<int, QImage> pictures_;
};

// Texts as the controls write them: Arial, 9 pixels, bold, black, no
// background; the cell's top-left corner at (x, y), turned by `escapement`
// tenths of a degree (900: reading upwards, -900: downwards).
void DrawPlcText(QPainter& painter, int x, int y, const QString& text, int escapement = 0);
// The advance of such a text in pixels, rounded up.
int PlcTextWidth(const QString& text);

// A percent from the module held where the pictures can place it: one that
// is not a number reads 0 and one far out of range its nearest end of
// -1000..1000, so no position computed from it overflows.
double HeldPercent(double percent);
// A percent as the pictures place it: held, then rounded half away from zero.
int RoundedPercent(double percent);

// "%d/%4.4X" and "%s/%4.4X": a port or group and the module's address.
QString PortLabel(int number, int32_t address);
QString GroupLabel(const char* group, int32_t address);

// A connector group (ids 249-252): the group's frame with its input numbers,
// the not-found or offline picture over it, or each input's state at
// `firstInput` and 19 pixels below it, then "RC/%4.4X" or "RE/%4.4X" turned
// downwards at (36, 13).
void DrawConnectorGroup(QPainter& painter, int id, const ConnectorInputs& inputs, int32_t address,
                        QPoint firstInput);
// The connector groups' pictures: 244 the frame (also for 251 and 252), 247
// an input on, 248 off, 249 not found, 250 offline; null for any other id.
const QImage* ConnectorGroupPicture(int id);

}  // namespace controls
