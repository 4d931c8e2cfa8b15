#pragma once
// Paints one spooled page. The painter's transform must map twips (1440 to the inch) to
// the device, as PaperTransform makes it; fonts are sized for the device so that a text
// takes the same room on a PDF page, a printer page and a preview image, and so is cut
// at the same character everywhere.

#include <QPainter>
#include <QTransform>

#include "manager/reports/layout_pass.h"

namespace manager::reports {

struct CPageNumbering {
    int page = 1;   // "%p"
    int pages = 1;  // "%P"
};

void PaintPage(QPainter& painter, const CRenderedReport& report, int index);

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
