/*
 * Turns one spooled page into drawn items and paints them. DrawnItems reads the page's display
 * items, resolves late values and field codes, fits each text into its room on twip metrics
 * through Fit, and places pictures and lines. PaintPage then draws those items with fonts sized
 * for the painter's device. Metrics come from a 1440-dots-per-inch image, so every width is in
 * twips whatever the device. The font substitutions, the twip device, the narrow face and the
 * missing-face answers are process-wide and made once, while a CTwipMetrics cache lives for one
 * call only.
 */
#include "manager/reports/report_painter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "manager/reports/display_list.h"
#include "platform/ui/qt/metric_twins.h"

namespace manager::reports {
namespace {

// Fifteen twips is three quarters of a point, applied in twip space by the painter's transform.
constexpr double kTwipsPerInch = 1440.0;
constexpr double kLineWidth = 15.0;  // twips

}  // namespace

// std::call_once makes concurrent first callers wait until the table is filled, so the
// substitutions are inserted once per process.
void InstallReportFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* face : {"MS Sans Serif", "Microsoft Sans Serif"}) {
            QFont::insertSubstitution(QString::fromLatin1(face), QStringLiteral("Liberation Sans"));
        }
        // Arial as the module controls draw it too.
        for (const platform::MetricTwin& row : platform::kMetricTwins) {
            QFont::insertSubstitution(QString::fromLatin1(row.face), QString::fromLatin1(row.twin));
        }
    });
}

namespace {

const QString kNarrowFace = QStringLiteral("Liberation Sans Narrow");

// Left, and any value outside the enum, falls through to AlignLeft.
Qt::Alignment ToQt(CAlign align) {
    switch (align) {
        case CAlign::Centre:
            return Qt::AlignHCenter;
        case CAlign::Right:
            return Qt::AlignRight;
        case CAlign::Left:
            break;
    }
    return Qt::AlignLeft;
}

// A device of 1440 dots to the inch: a font's metrics on it are twips.
const QImage& TwipDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = static_cast<int>(std::lround(kTwipsPerInch / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

// Twip metrics of the fonts one page uses, each made once.
class CTwipMetrics {
public:
    // The key holds every field of the spec that ReportFont reads, and the map never erases, so a
    // returned reference stays valid while the cache lives.
    const QFontMetricsF& Of(const CFontSpec& spec) {
        const auto key = std::make_tuple(spec.family, spec.points, spec.bold, spec.italic);
        auto it = metrics_.find(key);
        if (it == metrics_.end()) {
            const QImage& device = TwipDevice();
            it = metrics_.emplace(key, QFontMetricsF(ReportFont(spec, device), &device)).first;
        }
        return it->second;
    }

private:
    std::map<std::tuple<std::string, double, bool, bool>, QFontMetricsF> metrics_;
};

// Whether a face of the layouts is missing here, so that another one stands in.
bool FaceMissing(const std::string& family) {
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    const std::lock_guard lock(mutex);
    const auto it = known.find(family);
    if (it != known.end()) return it->second;
    const bool missing = !QFontDatabase::hasFamily(QString::fromStdString(family));
    known.emplace(family, missing);
    return missing;
}

// The longest start of the text that fits the width, cut between characters.
QString CutToWidth(const QString& text, const QFontMetricsF& metrics, double width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        ends.push_back(at);
    }
    // Binary search for the last boundary whose prefix still fits.
    size_t low = 0, high = ends.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (metrics.horizontalAdvance(text.left(ends[mid])) <= width) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low == 0 ? QString() : text.left(ends[low - 1]);
}

// Example: a text 1200 twips wide in a missing face, with 1000 twips of room. If the narrow face
// measures 950, it is drawn narrow and uncut. If it measures 1100, it is cut in the narrow face,
// because 1100 is less than 1200.
CFittedText Fit(const QString& text, const CFontSpec& design, double room,
                const QString& narrowFace, CTwipMetrics& metrics) {
    CFittedText fitted{text, design, metrics.Of(design).horizontalAdvance(text), false};
    if (fitted.width <= room) return fitted;
    // The narrow face is tried only when one is known (not "") and the design face is absent here.
    if (!narrowFace.isEmpty() && FaceMissing(design.family)) {
        CFontSpec narrow = design;
        narrow.family = narrowFace.toStdString();
        const double width = metrics.Of(narrow).horizontalAdvance(text);
        if (width <= room) return {text, narrow, width, false};
        // Cut in whichever face keeps more of the text; never in a wider one.
        if (width < fitted.width) fitted.font = narrow;
    }
    const QFontMetricsF& face = metrics.Of(fitted.font);
    fitted.text = CutToWidth(text, face, room);
    fitted.width = face.horizontalAdvance(fitted.text);
    fitted.cut = true;
    return fitted;
}

// Where a picture is drawn in its box: scaled to fit keeping its proportions, at the
// box's left edge and vertically centred, or at its top right corner.
QRectF PictureRect(const QImage& image, const QRect& box, bool topRight) {
    // An empty result tells PaintPage to draw nothing for this box.
    if (image.isNull() || box.isEmpty()) return {};
    const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(box.size()), Qt::KeepAspectRatio);
    QPointF at(box.left(), box.top() + (box.height() - fitted.height()) / 2);
    if (topRight) at = QPointF(box.right() + 1 - fitted.width(), box.top());
    return QRectF(at, fitted);
}

}  // namespace

// Checked once per process; an empty result turns off narrow fitting for the default FitText.
const QString& ReportNarrowFace() {
    static const QString face = QFontDatabase::hasFamily(kNarrowFace) ? kNarrowFace : QString();
    return face;
}

// A fresh metrics cache on each call, so nothing is shared between callers.
CFittedText FitText(const QString& text, const CFontSpec& font, double room,
                    const QString& narrowFace) {
    CTwipMetrics metrics;
    return Fit(text, font, room, narrowFace, metrics);
}

CFittedText FitText(const QString& text, const CFontSpec& font, double room) {
    return FitText(text, font, room, ReportNarrowFace());
}

double TextWidthTwips(const QString& text, const CFontSpec& font) {
    CTwipMetrics metrics;
    return metrics.Of(font).horizontalAdvance(text);
}

// Translation comes first, so `origin` stays in device pixels. Example: at 300 dpi with scale 1,
// twips are multiplied by 300/1440, so 1440 twips become 300 pixels.
QTransform PaperTransform(const QPaintDevice& device, QPointF origin, double scale) {
    QTransform transform;
    transform.translate(origin.x(), origin.y());
    transform.scale(scale * device.logicalDpiX() / kTwipsPerInch,
                    scale * device.logicalDpiY() / kTwipsPerInch);
    return transform;
}

// Example: 10 points on a 300-dpi printer are set as 48 points, that is 200 device pixels. The
// twip transform shrinks them by 300/1440 to about 41.7 pixels, which is 10 points at 300 dpi.
QFont ReportFont(const CFontSpec& spec, const QPaintDevice& device) {
    InstallReportFonts();
    QFont font(QString::fromStdString(spec.family));
    // The painter's transform already scales twips to the device: the size is given in
    // twips (20 to the point) and read back by the font at the device's resolution.
    font.setPointSizeF(spec.points * kTwipsPerInch / device.logicalDpiY());
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    // Without hinting, glyph advances do not snap to each device's pixel grid, which keeps widths
    // close to the twip metrics.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

// Example: "Page %p of %P" on page 2 of 5 becomes "Page 2 of 5". Any other code and a trailing "%"
// are copied unchanged; there is no escape, so "%%p" gives "%2".
QString FillFieldCodes(const QString& text, const CPageNumbering& numbering, const QString& date) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size()) {
            const QChar code = text[i + 1];
            if (code == QLatin1Char('p')) {
                out += QString::number(numbering.page);
                ++i;
                continue;
            }
            if (code == QLatin1Char('P')) {
                out += QString::number(numbering.pages);
                ++i;
                continue;
            }
            if (code == QLatin1Char('d')) {
                out += date;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// With no spool the page has no items. Page numbers are 1-based, and one metrics cache serves the
// whole page.
std::vector<CDrawnItem> DrawnItems(const CRenderedReport& report, int index) {
    std::vector<CDrawnItem> drawn;
    if (!report.spool) return drawn;
    const CPageNumbering numbering{index + 1, report.PageCount()};
    CTwipMetrics metrics;
    for (const CDisplayItem& item : ReadItems(report.spool->ReadPage(index))) {
        CDrawnItem out;
        out.kind = item.kind;
        out.box = item.rect;
        out.align = item.align;
        switch (item.kind) {
            case CDisplayItem::Kind::Image: {
                // Pictures are looked up by the item's text, the control's name; when none is
                // found, rect stays empty.
                out.wanted = item.text;
                const auto it = report.pictures.find(item.text.toStdString());
                if (it != report.pictures.end()) {
                    out.rect = PictureRect(it->second, item.rect, item.topRight);
                }
                break;
            }
            case CDisplayItem::Kind::Line:
                // A line is a zero-height rectangle along the box's top edge.
                out.rect = QRectF(item.rect.left(), item.rect.top(), item.rect.width(), 0);
                break;
            case CDisplayItem::Kind::Text: {
                // A non-zero lateValue means the text is read from the spool instead of the item.
                out.wanted = item.lateValue ? report.spool->ReadValue(item.lateValue) : item.text;
                if (item.fieldCodes) {
                    out.wanted = FillFieldCodes(out.wanted, numbering, report.dateText);
                }
                // An empty text produces no drawn item at all, because continue skips the
                // push_back below.
                if (out.wanted.isEmpty()) continue;
                // The room is never narrower than the box. Example: a box 2000 twips wide with a
                // room of 3500 lets the text run to left plus 3500.
                const double room = std::max(item.room, item.rect.width());
                out.roomRight = item.rect.left() + room;
                const CFittedText fitted =
                    Fit(out.wanted, item.font, room, ReportNarrowFace(), metrics);
                out.drawn = fitted.text;
                out.font = fitted.font;
                double left = item.rect.left();
                // Alignment uses the box width. Example: a fitted width of 1500 in a 2000-twip box
                // starts 250 twips in when centred and 500 when right-aligned.
                if (item.align == CAlign::Centre) left += (item.rect.width() - fitted.width) / 2;
                if (item.align == CAlign::Right) left += item.rect.width() - fitted.width;
                out.rect =
                    QRectF(left, item.rect.top(), fitted.width, metrics.Of(fitted.font).height());
                break;
            }
        }
        drawn.push_back(std::move(out));
    }
    return drawn;
}

// save and restore keep this page's pen, font and render hint out of the caller's painter.
void PaintPage(QPainter& painter, const CRenderedReport& report, int index) {
    if (!report.spool) return;
    QPaintDevice& device = *painter.device();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Flat caps end lines exactly at the box edges; the pen width is in twips, as is everything
    // else drawn here.
    painter.setPen(QPen(Qt::black, kLineWidth, Qt::SolidLine, Qt::FlatCap));
    for (const CDrawnItem& item : DrawnItems(report, index)) {
        switch (item.kind) {
            case CDisplayItem::Kind::Image:
                if (!item.rect.isEmpty()) {
                    // rect is non-empty only when the picture was found, so at() is reached only
                    // for names that exist.
                    painter.drawImage(item.rect, report.pictures.at(item.wanted.toStdString()));
                }
                break;
            case CDisplayItem::Kind::Line:
                painter.drawLine(item.rect.topLeft(), item.rect.topRight());
                break;
            case CDisplayItem::Kind::Text: {
                // The font is resized for this device, so the text takes the same twips as it was
                // fitted in.
                painter.setFont(ReportFont(item.font, device));
                // The text fits its room by twip metrics; a device's own metrics may
                // differ by a hair, which is no reason to clip it.
                const int flags = static_cast<int>(ToQt(item.align) | Qt::AlignTop) |
                                  Qt::TextSingleLine | Qt::TextDontClip;
                // Text is drawn in the rectangle from the box's left edge to roomRight, and Qt
                // aligns it within that rectangle.
                const QRectF room(item.box.left(), item.box.top(), item.roomRight - item.box.left(),
                                  item.box.height());
                painter.drawText(room, flags, item.drawn);
                break;
            }
        }
    }
    painter.restore();
}

}  // namespace manager::reports
