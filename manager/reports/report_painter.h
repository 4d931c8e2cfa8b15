#pragma once
// Paints one spooled page. The painter's transform must map twips (1440 to the inch) to
// the device, as PaperTransform makes it; fonts are sized for the device so that a text
// takes the same room on a PDF page, a printer page and a preview image.
//
// How a text is drawn is decided on twip metrics, the same for every device, so a
// preview, a print and a PDF show the same characters in the same face: the text in its
// design face when it fits its room (its box; the run's period and limit texts up to the
// next control on their line); where the design face is missing (Liberation Sans stands
// in) and the text does not fit, the narrow twin of the stand-in at the same size, weight
// and slant; cut at the room's edge only when it does not fit even then. Never a wider
// face: without the narrow face the text is cut in the stand-in.

#include <QPainter>
#include <QTransform>
#include <vector>

#include "manager/reports/display_list.h"
#include "manager/reports/layout_pass.h"

namespace manager::reports {

struct CPageNumbering {
    int page = 1;   // "%p"
    int pages = 1;  // "%P"
};

// One item of a page as the painter draws it, in twips on the paper.
struct CDrawnItem {
    CDisplayItem::Kind kind = CDisplayItem::Kind::Text;
    QRect box;             // the control's box
    double roomRight = 0;  // texts: where the text may end (the box's right edge but for
                           // the run's texts)
    CAlign align = CAlign::Left;
    QString wanted;  // texts: the text to print; pictures: the image control's name
    QString drawn;   // texts: what is drawn, the text or the start of it its room holds
    CFontSpec font;  // texts: the face drawn in
    QRectF rect;     // texts: the drawn text's extent; pictures: the picture as drawn
                     // (empty when the box has none); lines: the line
};

// What PaintPage draws of page `index`, item by item in drawing order.
std::vector<CDrawnItem> DrawnItems(const CRenderedReport& report, int index);

void PaintPage(QPainter& painter, const CRenderedReport& report, int index);

// A text fitted into `room` twips: what is drawn, in which face, how wide (twips), and
// whether it was cut. `narrowFace` is the face that stands in narrower; "" when there is
// none.
struct CFittedText {
    QString text;
    CFontSpec font;
    double width = 0;
    bool cut = false;
};
CFittedText FitText(const QString& text, const CFontSpec& font, double room,
                    const QString& narrowFace);
CFittedText FitText(const QString& text, const CFontSpec& font, double room);

// The narrow face of the reports, "Liberation Sans Narrow", or "" where it is not installed.
const QString& ReportNarrowFace();

// A text's advance in twips in a report font.
double TextWidthTwips(const QString& text, const CFontSpec& font);

// Twips to device pixels, with the paper's top left corner at `origin` (device pixels)
// and an extra `scale` (1: true size).
QTransform PaperTransform(const QPaintDevice& device, QPointF origin = {}, double scale = 1.0);

// The report's fonts: the system's faces ("MS Sans Serif", "Microsoft Sans Serif",
// "Arial") are drawn as Liberation Sans, which has their widths.
QFont ReportFont(const CFontSpec& spec, const QPaintDevice& device);
// Registers those faces with Qt's font substitutions. ReportFont does it on first use;
// a program that paints reports on worker threads calls it on its GUI thread first, so
// the table never changes while the GUI reads it.
void InstallReportFonts();

// A label's field codes filled in: "%p", "%P", "%d".
QString FillFieldCodes(const QString& text, const CPageNumbering& numbering, const QString& date);

}  // namespace manager::reports
